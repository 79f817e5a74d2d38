#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// The pieces of an absolute address that the HTTP client judges by: which scheme, which host,
// which origin. Parsed by libcurl's own URL parser, so that what we check is what it connects to.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // as libcurl reads it; IPv6 literals keep their brackets
    int port = 0;        // explicit or the scheme's default

    // scheme://host:port, for telling same-origin redirects from cross-origin ones.
    std::string origin() const;

    // None when the text is not an absolute address libcurl accepts.
    static std::optional<UrlParts> parse(std::string_view url);
    // The absolute address `location` names when read against `base` (a redirect's target);
    // none when it does not read.
    static std::optional<std::string> resolve(std::string_view base, std::string_view location);
    // The host for a sentence: the parsed host, or the text itself when it does not parse.
    static std::string hostForMessage(std::string_view url);

    bool operator==(const UrlParts&) const = default;
};

}  // namespace tovin
