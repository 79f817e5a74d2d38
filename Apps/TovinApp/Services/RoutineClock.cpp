#include "TovinApp/Services/RoutineClock.h"

#include "TovinApp/Store/PrototypeStore.h"

namespace tovin {

RoutineClock::RoutineClock(PrototypeStore& store, std::shared_ptr<MainExecutor> main,
                           std::function<Date()> now, RoutineScheduler scheduler)
    : store_(store),
      main_(std::move(main)),
      now_(now ? std::move(now) : std::function<Date()>(&Date::now)),
      scheduler_(std::move(scheduler)),
      alive_(std::make_shared<RoutineClock*>(this)) {}

RoutineClock::~RoutineClock() {
    timer_.cancel();
}

void RoutineClock::install(SleepWatch::Source wake) {
    if (installed_) {
        return;
    }
    installed_ = true;
    scheduleNext();
    std::weak_ptr<RoutineClock*> alive = alive_;
    wake_ = std::make_unique<SleepWatch>(std::move(wake), [alive] {
        if (const auto clock = alive.lock()) {
            (*clock)->tick((*clock)->now_());
        }
    });
    tick(now_());
}

bool RoutineClock::watchesWake() const {
    return wake_ != nullptr && wake_->connected();
}

void RoutineClock::scheduleNext() {
    if (!main_) {
        return;
    }
    std::weak_ptr<RoutineClock*> alive = alive_;
    timer_ = main_->postAfter(interval, [alive] {
        if (const auto clock = alive.lock()) {
            RoutineClock& self = **clock;
            self.scheduleNext();
            self.tick(self.now_());
        }
    });
}

void RoutineClock::tick(Date now) {
    // A copy: starting a task may change the store's list under us.
    const std::vector<Routine> routines = store_.routines();
    for (const Routine& routine : RoutineScheduler::due(routines, now)) {
        store_.start(routine.request);
        // Writes only when the routine is still in the store (found by id as the list is now).
        store_.updateRoutine(scheduler_.markRan(routine, now));
    }
}

}  // namespace tovin
