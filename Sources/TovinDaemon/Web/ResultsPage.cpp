// The keyless search: reading hits out of the results page of a public search service.
#include "TovinDaemon/Web/WebLookup.h"

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::WebLookup {

namespace {

constexpr std::size_t kResultsPageMax = 6;
constexpr std::size_t kResultsSnippetMax = 200;
constexpr std::string_view kResultsBlockStart = "<div class=\"result ";

std::string resultsPageQuery(std::string_view query) {
    static const text::PercentEncodeSet unreserved("-._~");
    return text::percentEncode(query, unreserved);
}

}  // namespace

bool acceptableResultUrl(const WebContext& web, std::string_view address) {
    auto url = Url::parse(address);
    if (!url || !web.policy().allowed(*url))
        return false;
    // User information sits between "//" and "@" in the authority.
    const auto& text = url->string();
    const auto authorityStart = text.find("//");
    if (authorityStart == std::string::npos)
        return false;
    const auto authorityEnd = text.find_first_of("/?#", authorityStart + 2);
    const auto authority = std::string_view(text).substr(
        authorityStart + 2,
        authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart - 2);
    return authority.find('@') == std::string_view::npos;
}

std::optional<std::string> target(const WebContext& web, std::string_view href) {
    std::string link(href);
    if (link.starts_with("//"))
        link = "https:" + link;
    auto url = Url::parse(link);
    if (!url)
        return std::nullopt;
    std::string found;
    if (url->host().ends_with(web.endpoints().resultsDomain)) {
        if (url->path() != "/l/" || !url->query())
            return std::nullopt;
        std::optional<std::string> value;
        for (const auto& item : text::split(*url->query(), "&")) {
            const auto eq = item.find('=');
            if (item.substr(0, eq) != "uddg")
                continue;
            if (eq != std::string::npos)
                value = text::percentDecode(item.substr(eq + 1));
            break;
        }
        if (!value || value->empty())
            return std::nullopt;
        found = std::move(*value);
    } else {
        found = std::move(link);
    }
    // The service's redirect names any address at all: the target passes the same checks as
    // every other result before a model or the person sees it.
    if (!acceptableResultUrl(web, found))
        return std::nullopt;
    return found;
}

std::vector<Result> parseResults(const WebContext& web, std::string_view html) {
    std::vector<Result> results;
    std::size_t at = html.find(kResultsBlockStart);
    while (at != std::string_view::npos && results.size() < kResultsPageMax) {
        const std::size_t start = at + kResultsBlockStart.size();
        const std::size_t next = html.find(kResultsBlockStart, start);
        const std::string_view block = html.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        at = next;
        if (std::string_view(block)
                .substr(0, text::characterBoundary(block, 160))
                .find("result--ad") != std::string_view::npos) {
            continue;
        }
        auto title = first("<a[^>]*class=\"result__a\"[^>]*>(.*?)</a>", block);
        if (!title)
            continue;
        auto link = first("class=\"result__a\"[^>]*href=\"([^\"]+)\"", block);
        if (!link)
            link = first("href=\"([^\"]+)\"[^>]*class=\"result__a\"", block);
        if (!link)
            continue;
        auto address = target(web, decode(*link));
        if (!address)
            continue;
        std::string snippet =
            plain(first("class=\"result__snippet\"[^>]*>(.*?)</a>", block).value_or(""), false);
        if (text::characterCount(snippet) > kResultsSnippetMax) {
            snippet = text::prefix(snippet, kResultsSnippetMax) + "\u2026";
        }
        results.push_back({plain(*title, false), std::move(*address), std::move(snippet)});
    }
    return results;
}

std::vector<Result> search(const WebContext& web, std::string_view query, std::stop_token stop) {
    const std::string address = web.endpoints().resultsPage + "?q=" + resultsPageQuery(query);
    if (!Url::parse(address))
        throw Failure::forNoAnswer();
    auto download = get(web, address, std::move(stop));
    auto results = parseResults(web, text::repairUtf8(download.body));
    if (results.empty())
        throw Failure::forNoAnswer();
    return results;
}

}  // namespace tovin::WebLookup
