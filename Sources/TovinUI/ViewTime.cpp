#include "TovinUI/ViewTime.h"

#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {
namespace {

struct ViewTimeSlots {
    std::shared_ptr<MainExecutor> main;
    std::shared_ptr<Clock> clock;
};

ViewTimeSlots& viewTimeSlots() {
    static ViewTimeSlots held;
    return held;
}

}  // namespace

void setViewTime(std::shared_ptr<MainExecutor> main, std::shared_ptr<Clock> clock) {
    viewTimeSlots() = ViewTimeSlots{std::move(main), std::move(clock)};
}

MainExecutor* viewExecutor() {
    return viewTimeSlots().main.get();
}

Clock& viewClock() {
    const auto& clock = viewTimeSlots().clock;
    return clock ? *clock : static_cast<Clock&>(SystemClock::shared());
}

}  // namespace tovin
