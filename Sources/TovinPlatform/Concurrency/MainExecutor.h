#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The interface's main thread, as something work is posted to: closures run there one at a time,
// in the order posted (delayed ones when their time has come, on the executor's own clock). The
// app's executor is Qt's event loop; tests use a manual one that moves time by hand.
//
// Threads: `post` and `postAfter` may be called from any thread.
class MainExecutor {
  public:
    using Closure = std::function<void()>;

    // Cancels a delayed closure that has not run yet; dropping it cancels nothing.
    class Delayed {
      public:
        Delayed() = default;
        explicit Delayed(std::shared_ptr<std::atomic<bool>> cancelled)
            : cancelled_(std::move(cancelled)) {}
        void cancel() const {
            if (cancelled_) {
                cancelled_->store(true);
            }
        }

      private:
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    virtual ~MainExecutor() = default;

    virtual void post(Closure closure) = 0;
    virtual Delayed postAfter(Clock::Duration delay, Closure closure) = 0;
};

}  // namespace tovin
