#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// How a connected app failed, as every connector kind and the app sign-in report it. `what()` is
// the sentence the person and the model see; callers tell the cases apart by kind().
class AppError : public Error {
  public:
    enum class Kind {
        http,      // the app answered with an error status
        failed,    // the app (or the sign-in) said what went wrong
        badReply,  // the answer could not be read
        tooLarge,  // the answer, or one event of it, passed its byte cap
    };

    static AppError http(int status);
    static AppError failed(const std::string& message);
    static AppError badReply();
    static AppError tooLarge();

    Kind kind() const { return kind_; }
    int status() const { return status_; }  // http only; 0 otherwise

    friend bool operator==(const AppError& a, const AppError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ &&
               std::string(a.what()) == std::string(b.what());
    }

  private:
    AppError(Kind kind, int status, const std::string& message)
        : Error(message), kind_(kind), status_(status) {}

    Kind kind_;
    int status_ = 0;
};

}  // namespace tovin
