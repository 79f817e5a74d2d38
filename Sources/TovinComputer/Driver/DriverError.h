#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// The error of a driver connection and of the computer that drives the helper through it.
// `what()` is the sentence the person sees. Two errors are equal when they are the same case with
// equal payloads.
class DriverError : public Error {
  public:
    enum class Kind { failed, refused, notInstalled, closed };

    // A failure in the caller's own words (an error reply's message, "bad tool list").
    static DriverError failed(const std::string& text);
    // The helper refused an action: "code: message".
    static DriverError refused(const std::string& code, const std::string& message);
    // "The assistant’s helper isn’t installed"
    static DriverError notInstalled();
    // "The assistant’s helper stopped"
    static DriverError closed();

    Kind kind() const { return kind_; }
    // The text of `failed`, the code of `refused`; empty otherwise.
    const std::string& text() const { return first_; }
    const std::string& code() const { return first_; }
    // The message of `refused`; empty otherwise.
    const std::string& message() const { return second_; }

    bool operator==(const DriverError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_;
    }

  private:
    DriverError(Kind kind, const std::string& description, std::string first = {},
                std::string second = {})
        : Error(description), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

}  // namespace tovin
