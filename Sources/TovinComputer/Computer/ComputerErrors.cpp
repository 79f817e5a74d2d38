#include "TovinComputer/Computer/ComputerErrors.h"

#include "TovinCore/Agent/ComputerError.h"

namespace tovin {

SecureLoginError::SecureLoginError(Kind kind)
    : Error(kind == Kind::pageChanged ? "pageChanged" : "noPasswordField"), kind_(kind) {}

UploadError::UploadError(Kind kind, std::string name)
    : Error((kind == Kind::tooLarge ? "tooLarge(" : "unreadable(") + quotedLiteral(name) + ")"),
      kind_(kind),
      name_(std::move(name)) {}

}  // namespace tovin
