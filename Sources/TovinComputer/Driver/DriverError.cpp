#include "TovinComputer/Driver/DriverError.h"

namespace tovin {

DriverError DriverError::failed(const std::string& text) {
    return DriverError(Kind::failed, text, text);
}

DriverError DriverError::refused(const std::string& code, const std::string& message) {
    return DriverError(Kind::refused, code + ": " + message, code, message);
}

DriverError DriverError::notInstalled() {
    return DriverError(Kind::notInstalled, "The assistant’s helper isn’t installed");
}

DriverError DriverError::closed() {
    return DriverError(Kind::closed, "The assistant’s helper stopped");
}

}  // namespace tovin
