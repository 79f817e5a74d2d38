#include "Support/RecordedTrace.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "TovinCore/Trace/Trace.h"

namespace tovin::test {

namespace {

// 2025-03-09T14:03:22.507Z: one fixed day, so every event lands in one file.
const auto recordedTraceDay =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1741529002507));

TraceLog::Options recordedTraceOptions(const std::filesystem::path& folder, Clock& clock) {
    TraceLog::Options options;
    options.fromEnvironment = true;
    options.folder = [folder] { return folder; };
    options.clock = &clock;
    options.wallClock = [] { return recordedTraceDay; };
    options.processName = "RecordedTrace";
    return options;
}

}  // namespace

RecordedTrace::RecordedTrace()
    : log_(recordedTraceOptions(folder_.path(), clock_)), installed_(log_) {}

RecordedTrace::~RecordedTrace() = default;

std::vector<Json> RecordedTrace::events(std::string_view kind) const {
    std::vector<Json> found;
    std::ifstream in(folder_ / ("trace-" + Trace::day(recordedTraceDay) + ".jsonl"));
    for (std::string line; std::getline(in, line);) {
        Json event = Json::parse(line);
        if (kind.empty() || event.value("kind", "") == kind) {
            found.push_back(std::move(event));
        }
    }
    return found;
}

}  // namespace tovin::test
