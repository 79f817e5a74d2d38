#include "TovinPlatform/Concurrency/SerialQueue.h"

namespace tovin {

SerialQueue::SerialQueue() : worker_([this] { work(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    jobsOrEnd_.notify_all();
    worker_.join();
}

void SerialQueue::enqueue(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) {
            return;  // the job dies here, and its future reports the broken promise
        }
        jobs_.push_back(std::move(job));
    }
    jobsOrEnd_.notify_one();
}

void SerialQueue::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        jobsOrEnd_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // ending, and everything submitted before has run
        }
        std::unique_ptr<Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
    }
}

}  // namespace tovin
