#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A file or folder could not be read, written or made. Carries the path and the system's reason
// so that callers can tell "missing" from "not allowed" without reading the message.
class FileError : public Error {
  public:
    FileError(const std::string& message, std::filesystem::path path, std::error_code code)
        : Error(message), path_(std::move(path)), code_(code) {}

    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

  private:
    std::filesystem::path path_;
    std::error_code code_;
};

}  // namespace tovin
