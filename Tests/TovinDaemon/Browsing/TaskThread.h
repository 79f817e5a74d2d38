#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "Support/RecordingTaskHooks.h"

namespace tovin::test {

// One running task for the browsing tests: a thread with its own task hooks (id, narration…)
// that runs the work posted to it in order. The hooks live as long as this object, so the test
// reads what the task was told after its work ended. `stop` stops the work under way (and all
// later work), as stopping a task does.
class TaskThread {
  public:
    using Work = std::function<void(std::stop_token)>;

    TaskThread() {
        std::promise<RecordingTaskHooks*> started;
        std::future<RecordingTaskHooks*> hooks = started.get_future();
        thread_ = std::thread([this, &started] {
            RecordingTaskHooks bound;
            started.set_value(&bound);
            serve();
        });
        hooks_ = hooks.get();
    }
    ~TaskThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Runs `work` on the task's thread after what was posted before; the future carries its end.
    std::future<void> post(Work work) {
        std::packaged_task<void(std::stop_token)> job(std::move(work));
        std::future<void> done = job.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
        return done;
    }
    void stop() { stop_.request_stop(); }

    const RecordingTaskHooks& hooks() const { return *hooks_; }
    const Uuid& id() const { return hooks_->taskId(); }

  private:
    void serve() {
        while (true) {
            std::packaged_task<void(std::stop_token)> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(stop_.get_token());
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::packaged_task<void(std::stop_token)>> jobs_;
    bool quit_ = false;
    std::stop_source stop_;
    RecordingTaskHooks* hooks_ = nullptr;
    std::thread thread_;
};

// Blocks until `done()` holds, yielding between looks; for states that other threads reach
// without a signal of their own.
inline void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::this_thread::yield();
    }
}

}  // namespace tovin::test
