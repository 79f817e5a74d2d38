#include "TovinPlatform/Http/HttpError.h"

#include "TovinPlatform/Http/HttpResponse.h"
#include "TovinPlatform/Http/UrlParts.h"

#include <fmt/format.h>

namespace tovin {

namespace {

constexpr std::size_t kExcerptBytes = 200;

// The start of a body, cut before a UTF-8 sequence rather than through it, with runs of white
// space made single spaces so that it reads on one line.
std::string excerptOf(const std::string& body) {
    std::size_t end = std::min(body.size(), kExcerptBytes);
    if (end < body.size()) {
        while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    std::string excerpt;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = body[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            pendingSpace = !excerpt.empty();
            continue;
        }
        if (pendingSpace) {
            excerpt += ' ';
            pendingSpace = false;
        }
        excerpt += c;
    }
    return excerpt;
}

// "15", or "0.3" for limits that are not whole seconds.
std::string secondsText(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) {
        return fmt::format("{}", ms / 1000);
    }
    return fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0);
}

}  // namespace

HttpError HttpError::timedOut(Timeout which, const std::string& host,
                              std::chrono::milliseconds limit) {
    const std::string seconds = secondsText(limit);
    const std::string message =
        which == Timeout::idle
            ? fmt::format("The server at {} stopped answering: nothing came for {} seconds.", host,
                          seconds)
            : fmt::format("The request to {} took longer than {} seconds and was stopped.", host,
                          seconds);
    HttpError error(Kind::timedOut, message);
    error.timeout_ = which;
    return error;
}

HttpError HttpError::forStatus(const HttpResponse& response) {
    const std::string host = UrlParts::hostForMessage(response.url);
    std::string excerpt = excerptOf(response.body);
    std::string message =
        excerpt.empty()
            ? fmt::format("The server at {} answered with the status {}.", host, response.status)
            : fmt::format("The server at {} answered with the status {}: {}", host, response.status,
                          excerpt);
    HttpError error(Kind::httpStatus, message);
    error.status_ = response.status;
    error.bodyExcerpt_ = std::move(excerpt);
    return error;
}

}  // namespace tovin
