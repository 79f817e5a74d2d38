#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TovinCore/Routines/Schedule.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A request the person wants carried out again and again. The routine clock starts a task with
// `request` when `nextRun` has come, then moves `nextRun` on by `schedule` (RoutineScheduler).
// A plain value; `id` tells routines apart and never changes.
//
// `anchor` is the run the person set, from which every later run is counted: it holds the
// routine's own time of day and day of the month, so that a run the calendar moved (a night
// without that hour, a month without that day) does not move the runs after it. The scheduler
// records it the first time it moves the routine on; none until then (`nextRun` stands for it),
// and none again once the person sets another next run.
//
// JSON: {"id", "request", "schedule", "nextRun"}, all four always written and required on
// reading, and "anchor" when there is one; the dates are in the options' form (seconds since
// 2001 in the database).
class Routine {
  public:
    Routine(Uuid id, std::string request, Schedule schedule, Date nextRun)
        : request(std::move(request)), schedule(schedule), nextRun(nextRun), id_(id) {}

    const Uuid& id() const { return id_; }

    std::string request;
    Schedule schedule;
    Date nextRun;
    std::optional<Date> anchor;

    friend bool operator==(const Routine&, const Routine&) = default;

  private:
    Uuid id_;
};

template <>
struct Codec<Routine> {
    static void encode(Json& out, const Routine& value, const CodecOptions& options);
    static Routine decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
