#pragma once

#include "TovinPlatform/Http/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovin {

// One HTTP request as the caller means it. The time-outs and the body cap left empty take the
// client's own (HttpClient::Options).
struct HttpRequest {
    // An HTTP method token such as "GET", "POST", "PUT", "DELETE", "HEAD".
    std::string method = "GET";
    // An absolute "http" or "https" address.
    std::string url;
    HttpHeaders headers;
    // The body bytes, sent as they are. A request without a "Content-Type" header is sent
    // without one (no form type is made up).
    std::string body;
    // The longest wait for the next byte, connecting included.
    std::optional<std::chrono::milliseconds> idleTimeout;
    // The longest the whole call may take, every redirect included.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // The most bytes of response body accepted; a longer body fails the call.
    std::optional<std::size_t> maxBodyBytes;
    // Header fields, besides the few known to carry no secret (Accept, Accept-Language,
    // Content-Type, User-Agent and the like), that go on when a redirect leads to another origin.
    std::vector<std::string> headersKeptAcrossOrigins;

    bool operator==(const HttpRequest&) const = default;
};

}  // namespace tovin
