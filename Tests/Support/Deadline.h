#pragma once

#include "TovinPlatform/Concurrency/SystemClock.h"

#include <chrono>
#include <stop_token>
#include <thread>

namespace tovin {

// A stop token that real time stops after a generous while: waits in these tests take it, so a
// broken primitive fails its test with Cancelled instead of hanging the run. It never decides a
// result on its own; every wait it guards ends long before it fires when the code is right.
class Deadline {
  public:
    explicit Deadline(std::chrono::seconds after = std::chrono::seconds(30))
        : watchdog_([this, after](std::stop_token stop) {
              if (SystemClock::shared().sleepFor(after, stop)) {
                  expired_.request_stop();
              }
          }) {}

    std::stop_token token() const { return expired_.get_token(); }

  private:
    std::stop_source expired_;
    std::jthread watchdog_;  // last: stopped and joined first
};

}  // namespace tovin
