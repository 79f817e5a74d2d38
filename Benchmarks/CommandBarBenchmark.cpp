// How long the quick-entry bar takes to come on screen: the bar's own measurement (20 shows of
// the prewarmed window, each until the main loop has turned once after it), on the X display in
// DISPLAY (run under `xvfb-run -a`). Reports the first show, the median, the 95th percentile and
// the slowest, in milliseconds. Goal: it feels instant, well under the start-up's 500 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "TovinApp/CommandBar/CommandBarController.h"
#include "TovinApp/CommandBar/CommandPanel.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Services/QtMainExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace {

double commandBarPercentile(std::vector<double> times, double fraction) {
    std::sort(times.begin(), times.end());
    const auto index = static_cast<std::size_t>(
        std::ceil(fraction * static_cast<double>(times.size())) - 1);
    return times[std::min(index, times.size() - 1)];
}

void BM_CommandBarOpen(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X server: run under xvfb-run -a");
        return;
    }
    static int argc = 1;
    static char name[] = "tovin-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    (void)app;
    using namespace tovin;
    auto main = std::make_shared<QtMainExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store(PrototypeStore::sampleTasks(), PrototypeStore::sampleRoutines(),
                         std::move(services));
    CommandBarController::Services bar;
    bar.main = main;
    bar.makeWindow = CommandPanel::maker([] { return nullptr; }, {});
    CommandBarController controller(
        store,
        std::make_unique<MentionSearch>(
            main, [](const FileQuery::Spec&) { return std::unique_ptr<FileQuery>(); }, "/"),
        std::move(bar));
    controller.prewarm();
    std::vector<double> times;
    for (auto _ : state) {
        QEventLoop loop;
        controller.measureOpen(static_cast<int>(state.range(0)), [&](std::vector<double> result) {
            times = std::move(result);
            loop.quit();
        });
        loop.exec();
    }
    if (times.empty()) {
        state.SkipWithError("no show was measured");
        return;
    }
    state.counters["first_ms"] = times.front() * 1000;
    state.counters["p50_ms"] = commandBarPercentile(times, 0.5) * 1000;
    state.counters["p95_ms"] = commandBarPercentile(times, 0.95) * 1000;
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end()) * 1000;
}
BENCHMARK(BM_CommandBarOpen)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
