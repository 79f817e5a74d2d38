#include "TovinDaemon/Tasks/TrajectoryEntry.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<TrajectoryEntry>::encode(Json& out, const TrajectoryEntry& value,
                                    const CodecOptions& options) {
    ObjectWriter writer(out, options);
    writer.required("step", value.step);
    writer.required("date", value.date);
    writer.optional("url", value.url);
    writer.optional("action", value.action);
    writer.required("status", value.status);
    writer.required("outcome", value.outcome);
    writer.required("durationMs", value.durationMs);
    writer.optional("screenshot", value.screenshot);
    writer.optional("note", value.note);
}

TrajectoryEntry Codec<TrajectoryEntry>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader reader(in, options);
    TrajectoryEntry entry;
    entry.step = reader.required<std::int64_t>("step");
    entry.date = reader.required<Date>("date");
    entry.url = reader.optional<std::string>("url");
    entry.action = reader.optional<ComputerAction>("action");
    entry.status = reader.required<std::string>("status");
    entry.outcome = reader.required<StepOutcome>("outcome");
    entry.durationMs = reader.required<std::int64_t>("durationMs");
    entry.screenshot = reader.optional<std::string>("screenshot");
    entry.note = reader.optional<std::string>("note");
    return entry;
}

}  // namespace tovin
