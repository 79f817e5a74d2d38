#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// The failure every connector kind throws; `what()` is the text the person and the model see.
class AppError : public Error {
  public:
    enum class Kind { http, failed, badReply };

    // The app answered with an HTTP status outside 200 to 299.
    static AppError http(int status);
    // The connector's own failure, told in `text`.
    static AppError failed(const std::string& text);
    // The app's reply could not be read.
    static AppError badReply();

    Kind kind() const { return kind_; }
    int status() const { return status_; }

    friend bool operator==(const AppError& a, const AppError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ &&
               std::string(a.what()) == std::string(b.what());
    }

  private:
    AppError(Kind kind, int status, const std::string& text)
        : Error(text), kind_(kind), status_(status) {}

    Kind kind_;
    int status_ = 0;
};

}  // namespace tovin
