#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TovinDaemon/Web/WebSearch.h"

namespace tovin {

// The Parallel search service over MCP: each search or page read opens its own session (the
// handshake, then one call of "web_search" or "web_fetch") through the web look-up's client, so
// its address rules stay; only "session_id" ties the calls of one task run together.
// Immutable; any thread.
class ParallelMcp : public ParallelService {
  public:
    static constexpr std::string_view defaultUrl = "https://search-mcp.parallel.ai/mcp";
    // The most characters of a page read through the service.
    static constexpr std::size_t pageLimit = 200'000;

    explicit ParallelMcp(std::shared_ptr<const WebContext> web,
                         std::string url = std::string(defaultUrl));

    // Throws AppError for the service's failures and HttpError for the transport's.
    std::vector<WebLookup::Result> search(std::string_view query, std::string_view objective,
                                          const std::string& session,
                                          const std::optional<std::string>& key,
                                          std::stop_token stop) override;
    // The first item's excerpts as the page; Failure noAnswer when there is none.
    WebLookup::Page read(const std::string& url, std::string_view objective,
                         const std::string& session, const std::optional<std::string>& key,
                         std::stop_token stop) override;

    // The items of a tool's text answer: its "results" objects, a missing title given the
    // address, the "excerpts" joined by line feeds. None when the text is no such object.
    static std::vector<WebLookup::Result> items(std::string_view text);

  private:
    std::shared_ptr<const WebContext> web_;
    std::string url_;
};

}  // namespace tovin
