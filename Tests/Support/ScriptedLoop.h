#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Task/TaskEvent.h"

namespace tovin::test {

// A stand-in for the agent loop of a task runner. Every run records its request, emits the
// scripted events in order, then (when holding) waits until the test releases its request, and
// returns the final event; a run stopped while it holds returns `stopped`.
//
// Threads: runs may go on at once on any threads; the test calls the rest from its own.
class ScriptedLoop {
  public:
    using Emit = std::function<void(TaskEvent)>;
    using Function =
        std::function<TaskEvent(const std::string& request, const Emit& emit, std::stop_token)>;

    explicit ScriptedLoop(std::vector<TaskEvent> events = {},
                          TaskEvent final = TaskEvent::finished("Done"), bool hold = true);

    // What to hand the runner; it shares this loop's state and may outlive it.
    Function function() const;

    // Lets the held and later runs of `request` return.
    void release(const std::string& request);
    // Lets every run return, now and from now on.
    void releaseAll();
    // Emits `event` through the hook of the held run of `request`; false when none holds.
    bool emit(const std::string& request, TaskEvent event);

    // The requests of the runs so far, in the order they began.
    std::vector<std::string> requests() const;
    // Blocks until `count` runs have emitted their events; throws Cancelled when `stop` stops.
    void waitForRuns(std::size_t count, std::stop_token stop) const;

  private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable_any changed;
        std::vector<TaskEvent> events;
        TaskEvent final = TaskEvent::stopped();
        bool hold = true;
        bool allReleased = false;
        std::set<std::string> released;
        std::vector<std::string> requests;
        std::size_t ready = 0;
        std::map<std::string, const Emit*> holding;  // the hooks of the runs that hold
    };
    std::shared_ptr<State> state_;
};

}  // namespace tovin::test
