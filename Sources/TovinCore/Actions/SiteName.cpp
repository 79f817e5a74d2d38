#include "TovinCore/Actions/SiteName.h"

#include <arpa/inet.h>

#include <algorithm>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/HostName.h"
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

bool isLoopback(std::string_view host) {
    std::string canonical = text::canonicalHost(host);
    if (canonical.size() > 2 && canonical.front() == '[' && canonical.back() == ']') {
        canonical = canonical.substr(1, canonical.size() - 2);
    }
    if (canonical == "localhost" || canonical.ends_with(".localhost")) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, canonical.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, canonical.c_str(), &v6) != 1) {
        return false;
    }
    if (IN6_IS_ADDR_LOOPBACK(&v6)) {
        return true;
    }
    // ::ffff:127.x.y.z
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::optional<std::string> of(const Url& url, std::string_view pageTitle) {
    const std::string& host = url.host();
    if (host.empty()) {
        return std::nullopt;
    }
    if (!isLoopback(host)) {
        return host;
    }
    const std::string title = text::trimWhitespaceAndNewlines(pageTitle);
    if (title.empty()) {
        return std::nullopt;
    }
    return text::characterCount(title) > 60 ? text::prefix(title, 59) + "\u2026" : title;
}

}  // namespace tovin::SiteName
