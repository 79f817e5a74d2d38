#include "TovinCore/Actions/SiteName.h"

#include <algorithm>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::SiteName {

bool isAddress(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host == "localhost" || host.ends_with(".localhost") || host.find(':') != host.npos) {
        return true;
    }
    // Digits and dots only (a trailing dot allowed): an IPv4 literal in any of its spellings.
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::optional<std::string> of(const Url& url, std::string_view pageTitle) {
    const std::string& host = url.host();
    if (host.empty()) {
        return std::nullopt;
    }
    if (!isAddress(host)) {
        return host;
    }
    const std::string title = text::trimWhitespaceAndNewlines(pageTitle);
    if (title.empty()) {
        return std::nullopt;
    }
    return text::characterCount(title) > 60 ? text::prefix(title, 59) + "\u2026" : title;
}

}  // namespace tovin::SiteName
