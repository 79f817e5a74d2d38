#include "TovinPlatform/Http/HttpResponse.h"

#include "TovinPlatform/Http/HttpError.h"

namespace tovin {

const HttpResponse& HttpResponse::ensureSuccess() const {
    if (!isSuccess()) {
        throw HttpError::forStatus(*this);
    }
    return *this;
}

}  // namespace tovin
