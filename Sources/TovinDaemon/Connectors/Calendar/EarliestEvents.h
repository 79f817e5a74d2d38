#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TovinDaemon/Connectors/Calendar/CalendarStore.h"

namespace tovin {

// The earliest few of a stream of occurrences, kept as they come: those a sort by start (equal
// starts in the order they came) puts first, however many come. A calendar can repeat an event
// every minute for years; the listing shows the first hundred, so that is all that is kept.
//
// A value; one thread at a time.
class EarliestEvents {
  public:
    explicit EarliestEvents(std::size_t limit) : limit_(limit) {}

    void add(CalendarEvent event);
    // The ones kept, in the order they came.
    std::vector<CalendarEvent> take() &&;

  private:
    struct Kept {
        CalendarEvent event;
        std::uint64_t order = 0;
    };
    std::size_t limit_;
    std::uint64_t next_ = 0;
    std::vector<Kept> kept_;  // a heap with the latest (by start, then order) on top
};

}  // namespace tovin
