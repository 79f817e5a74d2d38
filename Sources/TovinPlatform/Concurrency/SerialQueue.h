#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace tovin {

// Runs submitted closures one at a time, in submission order, on a thread of its own: the FIFO
// through which one owner's events are applied in order, without the submitters waiting for each
// other.
//
// Threads: `submit` may be called from any thread, including from a closure on this queue (the new
// closure runs after the current one). A closure must not wait for the result of a closure queued
// after it on the same queue: that wait never ends.
//
// Results: `submit` returns a std::future of the closure's result; an exception the closure throws
// is stored in the future, never lost on the queue's thread. Dropping the future is fine.
//
// Ending: the destructor refuses new submissions, runs every closure already submitted, then joins
// the thread. A closure submitted after that point (by a closure still running) is not run: its
// future reports std::future_errc::broken_promise. Do not destroy the queue from one of its own
// closures. Closures that may run long should watch a stop token of their own owner.
class SerialQueue {
  public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    template <class F>
    auto submit(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto job = std::make_unique<PackagedJob<Result>>(std::forward<F>(fn));
        auto future = job->task.get_future();
        enqueue(std::move(job));
        return future;
    }

  private:
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    template <class R>
    struct PackagedJob final : Job {
        template <class F>
        explicit PackagedJob(F&& fn) : task(std::forward<F>(fn)) {}
        void run() override { task(); }
        std::packaged_task<R()> task;
    };

    void enqueue(std::unique_ptr<Job> job);
    void work();

    std::mutex mutex_;
    std::condition_variable jobsOrEnd_;
    std::deque<std::unique_ptr<Job>> jobs_;
    bool ending_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace tovin
