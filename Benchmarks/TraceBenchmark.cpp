// What an event costs while the trace is off: it must be nothing worth measuring next to the work
// that traces it — no formatting, no file access. Compare against the empty baseline.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TovinCore/Trace/Trace.h"
#include "TovinCore/Trace/TraceLog.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace {

using namespace tovin;

TraceLog::Options options(bool release, const std::filesystem::path& folder) {
    TraceLog::Options o;
    o.isRelease = release;
    o.folder = [folder] { return folder; };
    o.clock = &SystemClock::shared();
    o.wallClock = [] { return std::chrono::system_clock::now(); };
    o.processName = "bench";
    return o;
}

std::filesystem::path offFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "tovin-trace-bench";
        std::filesystem::create_directories(path);
        std::ofstream(path / ".trace-off");  // the switch file turns the trace off
        return path;
    }();
    return folder;
}

void Baseline(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(Baseline);

// Off in a release build (range 1), or by the switch file in a developer build (range 0).
void EventOff(benchmark::State& state) {
    TraceLog log(options(state.range(0) == 1, offFolder()));
    TraceLog::Override use(log);
    int i = 0;
    for (auto _ : state) {
        Trace::event("loop.step", [&] { return Json{{"step", ++i}, {"action", "click"}}; });
    }
    benchmark::DoNotOptimize(i);
}
BENCHMARK(EventOff)->ArgName("release")->Arg(1)->Arg(0);

}  // namespace
