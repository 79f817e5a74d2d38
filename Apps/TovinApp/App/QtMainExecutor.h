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

}  // namespace tovin
