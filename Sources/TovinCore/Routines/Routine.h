#pragma once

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
// JSON: {"id", "request", "schedule", "nextRun"}, all four always written and required on
// reading; "nextRun" is a date in the options' form (seconds since 2001 in the database).
class Routine {
  public:
    Routine(Uuid id, std::string request, Schedule schedule, Date nextRun)
        : request(std::move(request)), schedule(schedule), nextRun(nextRun), id_(id) {}

    const Uuid& id() const { return id_; }

    std::string request;
    Schedule schedule;
    Date nextRun;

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
