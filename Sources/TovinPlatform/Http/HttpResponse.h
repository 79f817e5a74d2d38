#pragma once

#include "TovinPlatform/Http/HttpHeaders.h"

#include <string>

namespace tovin {

// One HTTP response. A streamed call hands over the same record without a body (the body
// went to the caller's chunk handler).
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // The address this response came from: the request's, or the last redirect's target.
    std::string url;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // Returns this response when its status is 2xx; otherwise throws HttpError (httpStatus)
    // carrying the status and the start of the body.
    const HttpResponse& ensureSuccess() const;

    bool operator==(const HttpResponse&) const = default;
};

}  // namespace tovin
