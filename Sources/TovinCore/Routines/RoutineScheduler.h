#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Routines/Routine.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

// The calendar rules that move a routine from one run to the next, counted in the Gregorian
// calendar of one time zone from the run the routine was set for (its anchor): days and weeks keep
// the local time of day across daylight-saving changes (a night without that hour runs it at the
// first time after the gap, and the next night at its own time again), and a monthly routine
// keeps its day of the month where the month has it (the 31st runs on the last day of shorter
// months, and on the 31st again after them).
//
// A plain value, cheap to copy and safe to use from any thread; every operation is pure and
// takes "now" as an argument, so nothing here reads the clock.
class RoutineScheduler {
  public:
    // Counts in the named time zone ("Europe/Rome"). Throws Error for a name the time-zone data
    // does not know.
    explicit RoutineScheduler(std::string_view timeZone);
    // Counts in this computer's time zone, as the person's calendar does.
    static RoutineScheduler current();

    // The time zone's name.
    const std::string& timeZone() const;

    // The routine's first occurrence strictly after `now`, counted from its anchor (its
    // `nextRun` when it has none): `nextRun` itself when that is later than now. A step the
    // calendar cannot compute ends the counting at the last date reached.
    Date nextRun(Date now, const Routine& routine) const;

    // The routines whose `nextRun` is at or before `now`, in the order given; each once, however
    // many of its occurrences have passed.
    static std::vector<Routine> due(const std::vector<Routine>& routines, Date now);

    // The routine with `nextRun` moved past `now` (runs missed meanwhile are not made up), its
    // anchor recorded when it had none.
    Routine markRan(const Routine& routine, Date now) const;

  private:
    struct Zone;
    explicit RoutineScheduler(std::shared_ptr<const Zone> zone);

    std::shared_ptr<const Zone> zone_;
};

}  // namespace tovin
