#pragma once

#include <memory>
#include <stop_token>

#include "TovinCore/Agent/Computer.h"

namespace tovin {

class BrowserLease;
class LeasableComputer;

// The agent's computer behind the browser lease: an action in Tovin's browser first takes the
// lease for the calling task (`TaskScope::key()`), so one task at a time clicks and types there,
// and only the holder sees the browser when it looks; the others see their files alone. Files,
// waits, connectors, commands and browse jobs pass straight through (the browsing computer above
// takes the lease itself for browse jobs in Tovin's browser). Nothing gives the lease back after
// an action: the back end releases it when the task ends or is stopped.
//
// Threads: stateless apart from what it was given; any thread may call anything, and a task
// waiting for the lease does not hold up the others.
class LeasedComputer final : public Computer {
  public:
    LeasedComputer(std::shared_ptr<LeasableComputer> computer, std::shared_ptr<BrowserLease> lease);

    // The browser for the holder, else the files snapshot (the browser counts as closed).
    ScreenSnapshot observe(std::stop_token stop) override;
    // Throws Cancelled when the task's wait for the lease ended without it (the task was stopped).
    void perform(const ComputerAction& action, std::stop_token stop) override;

    // Whether the action works in Tovin's browser: open, click, type, download, fill, key, select
    // and scroll.
    static bool usesBrowser(const ComputerAction& action);

  private:
    std::shared_ptr<LeasableComputer> computer_;
    std::shared_ptr<BrowserLease> lease_;
};

// Takes Tovin's browser for the calling task (`TaskScope::key()`), posting "Waiting for Tovin’s
// browser" to it once when it has to queue. Blocks until the lease is held; throws Cancelled on a
// stop, or when the wait ended without the lease (the task was sent away).
void takeBrowser(BrowserLease& lease, std::stop_token stop);

}  // namespace tovin
