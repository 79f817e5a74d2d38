#include "TovinDaemon/Web/WebSearch.h"

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <nlohmann/json.hpp>

#include <set>

namespace tovin {

namespace {

constexpr std::size_t kSearchResultsMax = 6;
constexpr std::size_t kSearchSnippetMax = 500;

std::string searchMember(const Json& item, const char* name) {
    if (!item.is_object())
        return {};
    auto found = item.find(name);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const Json& searchArray(const Json& object, const char* name) {
    static const Json kEmpty = Json::array();
    if (!object.is_object())
        return kEmpty;
    auto found = object.find(name);
    return found != object.end() && found->is_array() ? *found : kEmpty;
}

}  // namespace

WebSearch::WebSearch(std::shared_ptr<const WebContext> web, WebSearchProvider provider,
                     std::string session, KeySource key, std::shared_ptr<ParallelService> parallel)
    : web_(std::move(web)),
      provider_(provider),
      session_(std::move(session)),
      key_(std::move(key)),
      parallel_(std::move(parallel)) {}

WebSearch::Found WebSearch::search(std::string_view query, std::string_view objective,
                                   std::stop_token stop) const {
    const auto p = provider_;
    // Read once: the key may come from the keychain, a round trip each time.
    const auto key = p == WebSearchProvider::duckDuckGo ? std::nullopt : key_(p);
    if (p == WebSearchProvider::duckDuckGo || (WebSearchProviders::needsKey(p) && !key)) {
        return {WebLookup::search(*web_, query, stop), WebSearchProvider::duckDuckGo};
    }
    std::vector<WebLookup::Result> found;
    try {
        found = searchWith(p, query, objective, key, stop);
    } catch (const std::exception& error) {
        if (stop.stop_requested())
            throw;
        const std::string text = error.what();
        Trace::event("web.search.fallback",
                     Json{{"provider", std::string(WebSearchProviders::id(p))},
                          {"error", text::prefix(text, 120)}},
                     TaskScope::id());
        return {WebLookup::search(*web_, query, stop), WebSearchProvider::duckDuckGo};
    }
    if (found.empty())
        return {WebLookup::search(*web_, query, stop), WebSearchProvider::duckDuckGo};
    return {std::move(found), p};
}

std::vector<WebLookup::Result> WebSearch::searchWith(WebSearchProvider p, std::string_view query,
                                                     std::string_view objective,
                                                     const std::optional<std::string>& key,
                                                     std::stop_token stop) const {
    if (p == WebSearchProvider::duckDuckGo)
        return WebLookup::search(*web_, query, stop);
    if (p == WebSearchProvider::parallel) {
        if (!parallel_)
            throw WebLookup::Failure::forNoAnswer();
        auto items = parallel_->search(query, shortText(objective.empty() ? query : objective),
                                       session_, key, stop);
        auto kept = results(*web_, items);
        if (kept.empty())
            throw WebLookup::Failure::forNoAnswer();
        return kept;
    }
    if (!key)
        throw WebLookup::Failure::forNoAnswer();
    const auto& endpoints = web_->endpoints();
    HttpRequest request;
    request.totalTimeout = CallLimits::webSearch;
    if (p == WebSearchProvider::brave) {
        static const text::PercentEncodeSet unreserved("-._~");
        request.url = endpoints.brave + "?q=" + text::percentEncode(query, unreserved) + "&count=6";
        request.headers.set("Accept", "application/json");
        request.headers.set("X-Subscription-Token", *key);
    } else {
        request.method = "POST";
        request.headers.set("Content-Type", "application/json");
        Json body;
        if (p == WebSearchProvider::tavily) {
            request.url = endpoints.tavily;
            body = Json{{"query", std::string(query)}, {"max_results", 6}};
            request.headers.set("Authorization", "Bearer " + *key);
        } else {
            request.url = endpoints.exa;
            body = Json{{"query", std::string(query)},
                        {"numResults", 6},
                        {"contents", {{"highlights", true}}}};
            request.headers.set("x-api-key", *key);
        }
        request.body = dumpJson(body);
    }
    const auto response = web_->client().send(request, stop);
    if (!response.isSuccess())
        throw WebLookup::Failure::forStatus(response.status);
    return parse(*web_, p, response.body);
}

WebLookup::Page WebSearch::read(std::string_view url, std::string_view objective,
                                std::stop_token stop) const {
    if (provider_ != WebSearchProvider::parallel)
        throw WebLookup::Failure::forNoAnswer();
    auto parsed = Url::parse(url);
    if (!parsed || !web_->policy().allowed(*parsed))
        throw WebLookup::Failure::forNoAnswer();
    if (!parallel_)
        throw WebLookup::Failure::forNoAnswer();
    return parallel_->read(std::string(url),
                           objective.empty() ? "Read the page." : shortText(objective), session_,
                           key_(WebSearchProvider::parallel), stop);
}

std::vector<WebLookup::Result> WebSearch::parse(const WebContext& web, WebSearchProvider provider,
                                                std::string_view body) {
    const Json reply = parseJson(body);
    if (!reply.is_object())
        throw WebLookup::Failure::forNoAnswer();
    std::vector<WebLookup::Result> items;
    static const Json kNoWeb = Json::object();
    const Json& webPart =
        provider == WebSearchProvider::brave && reply.contains("web") ? reply["web"] : kNoWeb;
    const Json& list = provider == WebSearchProvider::brave ? searchArray(webPart, "results")
                                                            : searchArray(reply, "results");
    for (const auto& item : list) {
        WebLookup::Result result{searchMember(item, "title"), searchMember(item, "url"), {}};
        if (provider == WebSearchProvider::brave) {
            result.snippet = searchMember(item, "description");
        } else if (provider == WebSearchProvider::tavily) {
            result.snippet = searchMember(item, "content");
        } else {
            std::string joined;
            for (const auto& highlight : searchArray(item, "highlights")) {
                if (!highlight.is_string())
                    continue;
                if (!joined.empty())
                    joined += " \u2026 ";
                joined += highlight.get<std::string>();
            }
            result.snippet = joined.empty() ? searchMember(item, "text") : joined;
        }
        items.push_back(std::move(result));
    }
    return results(web, items);
}

std::vector<WebLookup::Result> WebSearch::results(const WebContext& web,
                                                  const std::vector<WebLookup::Result>& items) {
    std::vector<WebLookup::Result> out;
    std::set<std::string> taken;
    for (const auto& item : items) {
        if (!WebLookup::acceptableResultUrl(web, item.url) || !taken.insert(item.url).second)
            continue;
        std::string snippet = WebLookup::plain(item.snippet, false);
        if (text::characterCount(snippet) > kSearchSnippetMax) {
            snippet = text::prefix(snippet, kSearchSnippetMax) + "\u2026";
        }
        out.push_back({WebLookup::plain(item.title, false), item.url, std::move(snippet)});
        if (out.size() == kSearchResultsMax)
            break;
    }
    return out;
}

std::string WebSearch::shortText(std::string_view text) {
    std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (text::characterCount(trimmed) > 200)
        return text::prefix(trimmed, 199) + "\u2026";
    return trimmed;
}

}  // namespace tovin
