#pragma once

#include <memory>

#include "TovinPlatform/Concurrency/MainExecutor.h"

class QObject;

namespace tovin {

// The app's main executor: Qt's event loop. A posted closure runs as a queued call on the thread
// that made the executor; a delayed one on a single-shot timer there. Both are tied to a context
// object the executor owns, so once the executor is gone nothing it was given runs.
//
// Threads: make and destroy on the main thread; `post` and `postAfter` from any thread.
class QtMainExecutor final : public MainExecutor {
  public:
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(Closure closure) override;
    Delayed postAfter(Clock::Duration delay, Closure closure) override;

  private:
    std::unique_ptr<QObject> context_;
};

// Lets go of the work still queued for the main thread, at its end, before the application object
// goes. Qt deletes what is left in its queue while it holds the queue's lock; a closure whose end
// ends a QObject that still has queued work (this executor's own context, held through what the
// closure kept) would then wait for that lock for good, and the app would never exit. Made right
// after the application object, so that it goes just before it, once everything else has.
class MainQueueDrain {
  public:
    MainQueueDrain() = default;
    ~MainQueueDrain();
    MainQueueDrain(const MainQueueDrain&) = delete;
    MainQueueDrain& operator=(const MainQueueDrain&) = delete;
};

}  // namespace tovin
