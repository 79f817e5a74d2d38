#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tovin::bench {

// A busy loop on every processor while it lives, each in a process of its own (so the processor
// times of the benchmark's process stay its own): a machine as busy as a build makes it.
class BusyProcessors {
  public:
    BusyProcessors() {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                volatile std::uint64_t spun = 0;
                for (;;) {
                    spun = spun + 1;
                }
            }
            if (child > 0) {
                loops_.push_back(child);
            }
        }
        // Long enough for the processors' time to show them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~BusyProcessors() {
        for (const pid_t child : loops_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

  private:
    std::vector<pid_t> loops_;
};

}  // namespace tovin::bench
