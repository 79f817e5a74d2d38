#include "TovinPlatform/Http/UrlParts.h"

#include <curl/curl.h>

#include "TovinLazy/curl.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tovin {

namespace {

struct UrlHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// A handle for one address, or none when the network library cannot load (a request then says
// why).
UrlHandle newUrlHandle() {
    return UrlHandle(tovin_lazy_curl_load() == nullptr ? curl_url() : nullptr);
}

struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    CurlText text(raw);
    return std::string(text.get());
}

}  // namespace

std::string UrlParts::origin() const {
    return fmt::format("{}://{}:{}", scheme, host, port);
}

std::optional<UrlParts> UrlParts::parse(std::string_view url) {
    UrlHandle handle = newUrlHandle();
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = *scheme;
    std::ranges::transform(parts.scheme, parts.scheme.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    parts.host = *host;
    parts.port = port ? std::atoi(port->c_str()) : 0;
    return parts;
}

std::optional<std::string> UrlParts::resolve(std::string_view base, std::string_view location) {
    UrlHandle handle = newUrlHandle();
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // Servers put spaces and non-ASCII letters in Location; browsers send them percent-encoded.
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(location).c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(handle.get(), CURLUPART_URL);
}

std::string UrlParts::hostForMessage(std::string_view url) {
    if (auto parts = parse(url)) {
        return parts->host;
    }
    return std::string(url);
}

}  // namespace tovin
