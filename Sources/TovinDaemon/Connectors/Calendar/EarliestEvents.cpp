#include "TovinDaemon/Connectors/Calendar/EarliestEvents.h"

#include <algorithm>

namespace tovin {
namespace {

template <class Kept>
bool calendarEarlier(const Kept& a, const Kept& b) {
    return a.event.start != b.event.start ? a.event.start < b.event.start : a.order < b.order;
}

}  // namespace

void EarliestEvents::add(CalendarEvent event) {
    Kept kept{std::move(event), next_++};
    const auto earlier = [](const Kept& a, const Kept& b) { return calendarEarlier(a, b); };
    if (kept_.size() < limit_) {
        kept_.push_back(std::move(kept));
        std::push_heap(kept_.begin(), kept_.end(), earlier);
    } else if (!kept_.empty() && calendarEarlier(kept, kept_.front())) {
        std::pop_heap(kept_.begin(), kept_.end(), earlier);
        kept_.back() = std::move(kept);
        std::push_heap(kept_.begin(), kept_.end(), earlier);
    }
}

std::vector<CalendarEvent> EarliestEvents::take() && {
    std::sort(kept_.begin(), kept_.end(),
              [](const Kept& a, const Kept& b) { return a.order < b.order; });
    std::vector<CalendarEvent> events;
    events.reserve(kept_.size());
    for (Kept& kept : kept_) {
        events.push_back(std::move(kept.event));
    }
    return events;
}

}  // namespace tovin
