#pragma once

#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinPlatform/Json/JsonFwd.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// The Parallel search service, reached over MCP: searches and page reads. The remote MCP client
// it rides on comes with the connectors; until one is installed, Parallel answers nothing and
// every search falls back to the results page.
class ParallelService {
  public:
    virtual ~ParallelService() = default;
    // The items of one "web_search" call, as the tool's JSON answer holds them.
    virtual std::vector<WebLookup::Result> search(std::string_view query,
                                                  std::string_view objective,
                                                  const std::string& session,
                                                  const std::optional<std::string>& key,
                                                  std::stop_token stop) = 0;
    virtual WebLookup::Page read(const std::string& url, std::string_view objective,
                                 const std::string& session, const std::optional<std::string>& key,
                                 std::stop_token stop) = 0;
};

// One task run's web search: the person's provider, its key and a look-up session, falling back
// to the keyless results page whenever the provider cannot answer. Immutable; share it freely.
class WebSearch {
  public:
    using KeySource = std::function<std::optional<std::string>(WebSearchProvider)>;

    struct Found {
        std::vector<WebLookup::Result> results;
        WebSearchProvider by = WebSearchProvider::duckDuckGo;

        bool operator==(const Found&) const = default;
    };

    WebSearch(std::shared_ptr<const WebContext> web, WebSearchProvider provider,
              std::string session, KeySource key,
              std::shared_ptr<ParallelService> parallel = nullptr);

    WebSearchProvider provider() const { return provider_; }
    const std::string& session() const { return session_; }
    const WebContext& web() const { return *web_; }

    // Throws only what the results-page search throws.
    Found search(std::string_view query, std::string_view objective, std::stop_token stop) const;
    // A page read through Parallel; Failure::noAnswer for another provider or an address that
    // may not be fetched, before any traffic.
    WebLookup::Page read(std::string_view url, std::string_view objective,
                         std::stop_token stop) const;

    // One provider's reply read into results (Brave, Tavily, Exa). Throws the JSON reader's
    // error, or Failure::noAnswer when the top level is not an object.
    static std::vector<WebLookup::Result> parse(const WebContext& web, WebSearchProvider provider,
                                                std::string_view body);
    // The filter every provider's items pass: usable addresses, once each, plain text, six at most.
    static std::vector<WebLookup::Result> results(const WebContext& web,
                                                  const std::vector<WebLookup::Result>& items);
    // Trimmed, and over 200 characters cut to 199 and "…".
    static std::string shortText(std::string_view text);

  private:
    std::vector<WebLookup::Result> searchWith(WebSearchProvider provider, std::string_view query,
                                              std::string_view objective,
                                              const std::optional<std::string>& key,
                                              std::stop_token stop) const;

    std::shared_ptr<const WebContext> web_;
    WebSearchProvider provider_;
    std::string session_;
    KeySource key_;
    std::shared_ptr<ParallelService> parallel_;
};

}  // namespace tovin
