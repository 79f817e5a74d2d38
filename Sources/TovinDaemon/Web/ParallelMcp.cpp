#include "TovinDaemon/Web/ParallelMcp.h"

#include <nlohmann/json.hpp>

#include "TovinDaemon/Connectors/RemoteApp.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

ParallelMcp::ParallelMcp(std::shared_ptr<const WebContext> web, std::string url)
    : web_(std::move(web)), url_(std::move(url)) {}

std::vector<WebLookup::Result> ParallelMcp::items(std::string_view text) {
    const Json reply = tryParseJson(text).value_or(Json());
    if (!reply.is_object()) {
        return {};
    }
    const auto results = reply.find("results");
    if (results == reply.end() || !results->is_array()) {
        return {};
    }
    for (const Json& item : *results) {
        if (!item.is_object()) {
            return {};
        }
    }
    std::vector<WebLookup::Result> out;
    for (const Json& item : *results) {
        const auto textOf = [&](const char* key) {
            const auto found = item.find(key);
            return found != item.end() && found->is_string() ? found->get<std::string>()
                                                             : std::string();
        };
        WebLookup::Result result{.title = textOf("title"), .url = textOf("url")};
        if (result.title.empty()) {
            result.title = result.url;
        }
        if (const auto excerpts = item.find("excerpts");
            excerpts != item.end() && excerpts->is_array()) {
            bool first = true;
            for (const Json& excerpt : *excerpts) {
                if (excerpt.is_string()) {
                    result.snippet += (first ? "" : "\n") + excerpt.get<std::string>();
                    first = false;
                }
            }
        }
        out.push_back(std::move(result));
    }
    return out;
}

std::vector<WebLookup::Result> ParallelMcp::search(std::string_view query,
                                                   std::string_view objective,
                                                   const std::string& session,
                                                   const std::optional<std::string>& key,
                                                   std::stop_token stop) {
    RemoteApp app(*Url::parse(url_), key, web_->client());
    const Json arguments{{"objective", objective},
                         {"search_queries", Json::array({query})},
                         {"session_id", session}};
    return items(app.call("web_search", arguments.dump(), stop));
}

WebLookup::Page ParallelMcp::read(const std::string& url, std::string_view objective,
                                  const std::string& session, const std::optional<std::string>& key,
                                  std::stop_token stop) {
    RemoteApp app(*Url::parse(url_), key, web_->client());
    const Json arguments{
        {"urls", Json::array({url})}, {"objective", objective}, {"session_id", session}};
    const std::vector<WebLookup::Result> found =
        items(app.call("web_fetch", arguments.dump(), stop));
    if (found.empty() || found.front().snippet.empty()) {
        throw WebLookup::Failure::forNoAnswer();
    }
    const WebLookup::Result& first = found.front();
    const std::size_t boundary = text::characterBoundary(first.snippet, pageLimit);
    return WebLookup::Page{.url = first.url,
                           .title = first.title,
                           .text = first.snippet.substr(0, boundary),
                           .cut = boundary < first.snippet.size()};
}

}  // namespace tovin
