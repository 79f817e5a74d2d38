#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// Why a sign-in typed nothing: no password field on the page, or the page is no longer the one
// the person was shown (another scheme, host or port). Carries no sentence for the person: its
// text is the case name, "noPasswordField" or "pageChanged".
class SecureLoginError : public Error {
  public:
    enum class Kind { noPasswordField, pageChanged };

    explicit SecureLoginError(Kind kind = Kind::noPasswordField);
    static SecureLoginError noPasswordField() { return SecureLoginError(Kind::noPasswordField); }
    static SecureLoginError pageChanged() { return SecureLoginError(Kind::pageChanged); }

    Kind kind() const { return kind_; }
    friend bool operator==(const SecureLoginError& a, const SecureLoginError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

// An attached file that cannot be shared with the task, by its name (last path component). The
// text is the case name with the name as a quoted literal: `tooLarge("big.zip")`.
class UploadError : public Error {
  public:
    enum class Kind { tooLarge, unreadable };

    UploadError(Kind kind, std::string name);
    static UploadError tooLarge(std::string name) { return {Kind::tooLarge, std::move(name)}; }
    static UploadError unreadable(std::string name) { return {Kind::unreadable, std::move(name)}; }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    friend bool operator==(const UploadError& a, const UploadError& b) {
        return a.kind_ == b.kind_ && a.name_ == b.name_;
    }

  private:
    Kind kind_;
    std::string name_;
};

}  // namespace tovin
