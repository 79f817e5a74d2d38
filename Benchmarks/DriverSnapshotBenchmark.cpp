#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "AppTools.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace {

// One "get_window_state", picture included, of a window of 480 buttons (about 500 accessible
// objects) that `start` shows in a child process: read afresh each time (`walk`), or handed out
// again while the window reports no change. Needs an X server and a session bus with the
// accessibility bus (the test services give both).
template <typename Start>
void measureDriverSnapshot(benchmark::State& state, Start start, bool walk) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        state.SkipWithError("needs an X server and a session bus");
        return;
    }
    setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        start();
        _exit(127);
    }
    tovin::driver::X11Desktop desktop;
    tovin::driver::X11Input input(desktop);
    tovin::driver::AccessibleApps apps;
    tovin::driver::DesktopWindows windows(desktop, input, apps);
    tovin::driver::ToolTable table;
    tovin::driver::addAppTools(table, windows, apps);
    const tovin::driver::Tool* look = table.find("get_window_state");
    const nlohmann::json arguments = {{"pid", child}, {"max_elements", 600}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t elements = 0;
    // Waits for the window and for its tree to be complete.
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            elements = look->run(arguments).structured.at("elements").size();
            if (elements > 480) {
                break;
            }
        } catch (const std::exception&) {
            // not up yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (elements <= 480) {
        state.SkipWithError("the button window did not show its tree");
    } else {
        for (auto _ : state) {
            if (walk) {
                apps.forgetTrees();
            }
            benchmark::DoNotOptimize(look->run(arguments));
        }
        state.counters["elements"] = static_cast<double>(elements);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

void startGtkButtons() {
    execl("/usr/bin/python3", "python3", TOVIN_DRIVER_FIXTURES "/fixture_buttons.py", "480",
          static_cast<char*>(nullptr));
}

void startQtButtons() {
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    execl(TOVIN_QT_BUTTONS, TOVIN_QT_BUTTONS, "480", static_cast<char*>(nullptr));
}

void BM_DriverSnapshotGtk(benchmark::State& state) {
    measureDriverSnapshot(state, startGtkButtons, true);
}
BENCHMARK(BM_DriverSnapshotGtk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DriverSnapshotGtkKept(benchmark::State& state) {
    measureDriverSnapshot(state, startGtkButtons, false);
}
BENCHMARK(BM_DriverSnapshotGtkKept)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DriverSnapshotQt(benchmark::State& state) {
    measureDriverSnapshot(state, startQtButtons, true);
}
BENCHMARK(BM_DriverSnapshotQt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DriverSnapshotQtKept(benchmark::State& state) {
    measureDriverSnapshot(state, startQtButtons, false);
}
BENCHMARK(BM_DriverSnapshotQtKept)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
