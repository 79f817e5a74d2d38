#pragma once

#include <string>
#include <system_error>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A child program could not be started, signalled or written to. The message ends with the
// system's own text for the reason ("No such file or directory"), which `code()` also carries.
class ProcessError : public Error {
  public:
    ProcessError(const std::string& message, std::error_code code)
        : Error(message + ": " + code.message()), code_(code) {}

    std::error_code code() const { return code_; }

  private:
    std::error_code code_;
};

}  // namespace tovin
