#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TovinCore/Agent/Computer.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A scripted computer for the agent-loop tests.
//
// It shows one current screen. `perform` records the action, then moves on to the next screen
// queued with `thenShow`, if any; without one the screen stays as it was. Results queued with
// `thenReport` are appended, as result elements, to the snapshot of the next `observe` only, as
// a wrapping computer does. Scripted failures are thrown once each, in order, as FakeComputerError;
// a failed perform is still recorded but changes no screen. `onPerform` runs after each recorded
// action (to script a screen from the action, or to throw a failure of another type).
//
// Safe to drive from a task thread while the test reads `performed()`. A stop request makes every
// call throw Cancelled before it does anything.
class FakeComputer : public Computer {
  public:
    explicit FakeComputer(ScreenSnapshot current = {});

    // Scripting.
    void show(ScreenSnapshot screen);      // the current screen, from now on
    void thenShow(ScreenSnapshot screen);  // the screen after the next perform (queued in order)
    void thenReport(std::string_view role, std::string content);  // a result for the next observe
    void failObserve(std::string message);
    void failPerform(std::string message);
    void onPerform(std::function<void(const ComputerAction&)> handler);

    std::vector<ComputerAction> performed() const;
    int observations() const;

    ScreenSnapshot observe(std::stop_token stop) override;
    void perform(const ComputerAction& action, std::stop_token stop) override;

  private:
    mutable std::mutex mutex_;
    ScreenSnapshot current_;
    std::deque<ScreenSnapshot> next_;
    std::vector<ScreenElement> results_;
    std::deque<std::string> observeFailures_;
    std::deque<std::string> performFailures_;
    std::function<void(const ComputerAction&)> handler_;
    std::vector<ComputerAction> performed_;
    int observations_ = 0;
};

// A failure scripted with failObserve or failPerform.
class FakeComputerError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
