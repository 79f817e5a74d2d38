#pragma once

#include <stop_token>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"

namespace tovin {

// What a task looks at and acts on. The computer of a task is a chain: each wrapper handles its
// own kinds of action, passes the others to the computer it wraps, and appends the result
// elements of what it did to the snapshot of the computer it wraps.
//
// Threads: every call blocks until done and may come from any thread; implementations run one
// operation at a time (callers need not serialise them, but one task drives a computer at once).
// Cancellation: a stop request through `stop` ends a waiting call with Cancelled, having done
// nothing or only what was already under way. Any other failure throws an error derived from
// Error.
class Computer {
  public:
    virtual ~Computer() = default;

    // What the computer shows now, with `lookSalt` 0 and every `isNew` false: those are the agent
    // loop's to set.
    virtual ScreenSnapshot observe(std::stop_token stop) = 0;

    // Carries out one action. A failure comes back as an error; what the action produced that is
    // not on the screen comes back as result elements in the next `observe`.
    virtual void perform(const ComputerAction& action, std::stop_token stop) = 0;

  protected:
    Computer() = default;
    Computer(const Computer&) = default;
    Computer& operator=(const Computer&) = default;
};

}  // namespace tovin
