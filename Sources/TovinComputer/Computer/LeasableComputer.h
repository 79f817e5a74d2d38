#pragma once

#include <stop_token>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"

namespace tovin {

// What the browser lease puts itself in front of: the agent's computer, whose one browser the
// tasks share. AgentComputer implements it; tests use a fake.
//
// Threads and cancellation as for Computer: every call blocks, may come from any thread, and a
// stop request ends a waiting call with Cancelled.
class LeasableComputer {
  public:
    virtual ~LeasableComputer() = default;

    // The agent's browser with the calling task's files; when the browser is gone, the same as
    // `filesSnapshot`.
    virtual ScreenSnapshot observe(std::stop_token stop) = 0;
    // "Tovin’s browser is closed" with the calling task's files, no browser. Never fails.
    virtual ScreenSnapshot filesSnapshot() = 0;
    // One action in the agent's browser or on the task's files.
    virtual void perform(const ComputerAction& action, std::stop_token stop) = 0;

  protected:
    LeasableComputer() = default;
    LeasableComputer(const LeasableComputer&) = default;
    LeasableComputer& operator=(const LeasableComputer&) = default;
};

}  // namespace tovin
