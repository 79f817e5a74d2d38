#pragma once

#include "Support/LoopbackServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tovin::test {

// Loopback stand-ins for the web-search services: Brave (GET "/res/v1/web/search"), Tavily
// (POST "/tavily/search"), Exa (POST "/exa/search") and a keyless results page ("/html/").
// Each provider route checks its request the way the real service reads it (method, key header,
// query or JSON body) and answers 400 with the reason when something is off; otherwise it
// answers what the test set for it (by default an empty result list; the results page, a page
// without results). Replies may be changed while serving. Bodies are built by the
// static helpers in each service's documented reply shape.
class FakeSearchServices {
  public:
    struct Item {
        std::string title;
        std::string url;
        std::string text;  // Brave "description", Tavily "content", Exa "text"
        std::vector<std::string> highlights = {};  // Exa only
    };

    explicit FakeSearchServices(std::string key = "test-key");

    LoopbackServer& server() { return server_; }
    std::string braveUrl() const { return server_.url("/res/v1/web/search"); }
    std::string tavilyUrl() const { return server_.url("/tavily/search"); }
    std::string exaUrl() const { return server_.url("/exa/search"); }
    std::string resultsPageUrl() const { return server_.url("/html/"); }

    void brave(LoopbackReply reply);
    void tavily(LoopbackReply reply);
    void exa(LoopbackReply reply);
    void resultsPage(LoopbackReply reply);

    static std::string braveBody(const std::vector<Item>& items);
    static std::string tavilyBody(const std::vector<Item>& items);
    static std::string exaBody(const std::vector<Item>& items);
    // One result block per item, linked through the service's redirect link on `domain`.
    static std::string resultsPageHtml(const std::vector<Item>& items, const std::string& domain);

  private:
    std::string key_;
    mutable std::mutex mutex_;
    LoopbackReply brave_;
    LoopbackReply tavily_;
    LoopbackReply exa_;
    LoopbackReply page_;
    LoopbackServer server_;
};

}  // namespace tovin::test
