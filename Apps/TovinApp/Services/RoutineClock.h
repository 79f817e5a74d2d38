#pragma once

#include <functional>
#include <memory>

#include "TovinApp/Services/SleepWatch.h"
#include "TovinCore/Routines/RoutineScheduler.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

class PrototypeStore;

// The one place that turns a due routine into a task. It keeps no timetable: once a minute, right
// after the computer wakes and once at install, it asks the scheduler which of the store's
// routines are due, starts each through the store's ordinary start (as if the person had typed
// the request), and writes the routine's next run back into the store, which saves the list.
// A routine overdue by several runs starts once; the runs in between are skipped.
//
// Threads: main thread only (the store's executor). The minute timer is a delayed post on that
// executor, its time the executor's own; the wake comes from `SleepWatch`. Both hold the clock
// weakly: once the clock is destroyed they do nothing. There is no stop and no second install.
// The store must outlive the clock.
class RoutineClock {
  public:
    static constexpr Clock::Duration interval = std::chrono::seconds(60);

    // `now` dates each tick (the wall clock in the app); `scheduler` counts in this computer's
    // time zone unless given. Nothing runs until install().
    RoutineClock(PrototypeStore& store, std::shared_ptr<MainExecutor> main,
                 std::function<Date()> now = &Date::now,
                 RoutineScheduler scheduler = RoutineScheduler::current());
    ~RoutineClock();
    RoutineClock(const RoutineClock&) = delete;
    RoutineClock& operator=(const RoutineClock&) = delete;

    // Starts the minute timer and the wake watch, then ticks once. A second call does nothing.
    void install(SleepWatch::Source wake = {});

    // One pass over the routines at `now`: each due routine, in the store's order, is started and
    // then moved to its next run. Nothing due: nothing is started or written.
    void tick(Date now);

    // Whether the wake watch reached its bus (after install).
    bool watchesWake() const;

  private:
    void scheduleNext();

    PrototypeStore& store_;
    std::shared_ptr<MainExecutor> main_;
    std::function<Date()> now_;
    RoutineScheduler scheduler_;
    std::shared_ptr<RoutineClock*> alive_;
    MainExecutor::Delayed timer_;
    std::unique_ptr<SleepWatch> wake_;
    bool installed_ = false;
};

}  // namespace tovin
