#pragma once

#include <stdexcept>
#include <string>

namespace tovin {

// The root of every error Tovin throws on purpose. `what()` is the sentence meant for the person
// (or, for low-level failures, the library's own message); subsystems derive small types from it
// so callers can tell failures apart by type, never by parsing the text.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tovin
