#pragma once

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A value that the user defaults cannot keep (a number that is not finite, a discarded value).
class UserDefaultsError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin
