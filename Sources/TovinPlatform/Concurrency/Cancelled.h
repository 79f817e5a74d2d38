#pragma once

#include "TovinPlatform/Core/Error.h"

#include <stop_token>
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

// Throws Cancelled when a stop was requested: the check a stoppable operation makes between steps.
inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

}  // namespace tovin
