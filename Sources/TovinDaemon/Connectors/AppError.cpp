#include "TovinDaemon/Connectors/AppError.h"

namespace tovin {

AppError AppError::http(int status) {
    const std::string text = status == 401 || status == 403
                                 ? std::string("The app refused the key")
                                 : "The app answered " + std::to_string(status);
    return AppError(Kind::http, status, text);
}

AppError AppError::failed(const std::string& text) {
    return AppError(Kind::failed, 0, text);
}

AppError AppError::badReply() {
    return AppError(Kind::badReply, 0, "The app sent something Tovin can’t read");
}

}  // namespace tovin
