#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/StepOutcome.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One step of a run as the trajectory keeps it: the action taken (blanked where it typed a
// secret), how it ended, how long it took and, when it had one, the file name of its screenshot.
struct TrajectoryEntry {
    std::int64_t step = 0;
    Date date;
    std::optional<std::string> url;  // the page the step looked at
    std::optional<ComputerAction> action;
    std::string status;
    StepOutcome outcome = StepOutcome::performed;
    std::int64_t durationMs = 0;
    std::optional<std::string> screenshot;  // set by the log when it writes the picture
    std::optional<std::string> note;

    friend bool operator==(const TrajectoryEntry&, const TrajectoryEntry&) = default;
};

template <>
struct Codec<TrajectoryEntry> {
    static void encode(Json& out, const TrajectoryEntry& value, const CodecOptions& options);
    static TrajectoryEntry decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
