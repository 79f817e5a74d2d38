#pragma once

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// Thrown to whoever waits on a OneShot whose every resuming side was destroyed without resuming
// it: the answer can never come, so the waiter is told instead of hanging forever.
class BrokenPromise : public Error {
  public:
    BrokenPromise() : Error("The operation ended without giving an answer.") {}
};

}  // namespace tovin
