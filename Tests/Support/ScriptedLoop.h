#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Loop/TaskLoop.h"

namespace tovin::test {

// A stand-in for the agent loop of a task runner. Every run records its request and setup, emits
// the scripted events in order, then (when holding) waits until the test releases its request,
// meanwhile running on its own thread the work the test hands it (so that work sees the
// task-local values the runner bound and can call the runner's hooks), and returns the final
// event; a run stopped while it holds returns `stopped`.
//
// Threads: runs may go on at once on any threads; the test calls the rest from its own.
class ScriptedLoop {
  public:
    // Work done inside a held run, with that run's hooks and stop token.
    using Work = std::function<void(const TaskLoop::Hooks& hooks, std::stop_token stop)>;

    // What one run was given.
    struct Run {
        std::string request;
        TaskLoop::Setup setup;
        bool trajectory = false;  // whether it was handed a trajectory log
        bool started = false;     // whether its loop has begun to run
    };

    explicit ScriptedLoop(std::vector<TaskEvent> events = {},
                          TaskEvent final = TaskEvent::finished("Done"), bool hold = true);

    // What to hand the runner; it shares this loop's state and may outlive it.
    TaskLoop::Factory factory() const;

    // Called on each run's thread as it begins, with its request, before any event.
    void atStart(std::function<void(const std::string& request)> observer);

    // Lets the held and later runs of `request` return.
    void release(const std::string& request);
    // Lets every run return, now and from now on.
    void releaseAll();
    // Emits `event` through the hook of the held run of `request`; false when none holds.
    bool emit(const std::string& request, TaskEvent event);
    // Runs `work` on the thread of the held run of `request` (a later run of it, when none holds
    // yet). The future is ready once it has run, and holds what it threw.
    std::future<void> perform(const std::string& request, Work work);

    // The requests of the runs so far, in the order their loops were made.
    std::vector<std::string> requests() const;
    // Every loop made so far, in order.
    std::vector<Run> runs() const;
    // Blocks until `count` runs have emitted their events; throws Cancelled when `stop` stops.
    void waitForRuns(std::size_t count, std::stop_token stop) const;

  private:
    struct Job {
        Work work;
        std::shared_ptr<std::promise<void>> done;
    };
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable_any changed;
        std::vector<TaskEvent> events;
        TaskEvent final = TaskEvent::stopped();
        bool hold = true;
        bool allReleased = false;
        std::set<std::string> released;
        std::vector<Run> runs;
        std::size_t ready = 0;
        std::function<void(const std::string&)> atStart;
        std::map<std::string, const TaskLoop::Hooks*> holding;  // the hooks of the runs that hold
        std::map<std::string, std::deque<Job>> work;
    };
    class Loop;
    std::shared_ptr<State> state_;
};

}  // namespace tovin::test
