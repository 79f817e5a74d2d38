#include "TovinDaemon/Gates/AppError.h"

namespace tovin {

AppError AppError::http(int status) {
    return AppError(Kind::http, status,
                    status == 401 || status == 403 ? std::string("The app refused the key")
                                                   : "The app answered " + std::to_string(status));
}

AppError AppError::failed(const std::string& message) {
    return AppError(Kind::failed, 0, message);
}

AppError AppError::badReply() {
    return AppError(Kind::badReply, 0, "The app sent something Tovin can\u2019t read");
}

AppError AppError::tooLarge() {
    return AppError(Kind::tooLarge, 0, "The app\u2019s answer is too large for Tovin to read");
}

}  // namespace tovin
