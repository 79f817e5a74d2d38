#pragma once

#include "TovinPlatform/Core/Error.h"

#include <string>

namespace tovin {

// Thrown by every stoppable wait in Tovin when its std::stop_token is stopped before the wait
// could finish. It means "the caller asked to give up", never "something went wrong": the agent
// loop turns it into a stopped task, not a failed one, so catch it before any catch of Error that
// reports a failure.
class Cancelled : public Error {
  public:
    Cancelled() : Error("Cancelled") {}
    explicit Cancelled(const std::string& message) : Error(message) {}
};

}  // namespace tovin
