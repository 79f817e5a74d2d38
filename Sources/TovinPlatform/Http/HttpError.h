#pragma once

#include "TovinPlatform/Core/Error.h"

#include <chrono>
#include <string>

namespace tovin {

struct HttpResponse;

// Why an HTTP call failed. `what()` is a sentence for the person; callers tell failures apart by
// `kind()` (and `timeout()` for the two time-outs), never by the text.
class HttpError : public Error {
  public:
    enum class Kind {
        timedOut,                // see timeout(): idle or total
        cannotConnect,           // no server answered at the address (refused, unknown host...)
        notConnected,            // this computer has no network route
        connectionLost,          // the connection broke after it was made
        cancelled,               // the caller's stop token asked the call to end
        httpStatus,              // ensureSuccess() on a non-2xx response
        tooLarge,                // the body passed the request's cap
        invalidUrl,              // not an absolute http(s) address
        invalidRequest,          // a method or header that cannot be sent as it is
        secureConnectionFailed,  // TLS failed, e.g. a certificate that does not verify
        addressRefused,          // the client's address policy refused the connected address
        tooManyRedirects,        // more hops than the client follows, all of them allowed
        failed,                  // any other transport failure (libcurl's own message)
    };

    enum class Timeout { none, idle, total };

    HttpError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind() const { return kind_; }
    Timeout timeout() const { return timeout_; }
    // httpStatus only: the response's status and the start of its body (at most 200 bytes,
    // never a cut UTF-8 sequence, runs of white space made one space).
    int status() const { return status_; }
    const std::string& bodyExcerpt() const { return bodyExcerpt_; }

    static HttpError timedOut(Timeout which, const std::string& host,
                              std::chrono::milliseconds limit);
    static HttpError forStatus(const HttpResponse& response);

  private:
    Kind kind_;
    Timeout timeout_ = Timeout::none;
    int status_ = 0;
    std::string bodyExcerpt_;
};

}  // namespace tovin
