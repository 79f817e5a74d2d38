#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppTools.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "X11Desktop.h"
#include "X11Input.h"

// A desktop look ("get_window_state", picture included, read afresh each time) against a plain
// accessibility walk of the same window through libatspi (one object at a time: its role, name,
// states, box, children and, for what holds text, its text; libatspi's cache emptied first, as a
// first look finds it), on an editor of 2,000 lines, a calculator and a form; and a press on the
// idle calculator. Each also on a busy machine: the benchmark starts a busy loop on every core
// before its timing and stops them after. Needs an X server and a session bus with the
// accessibility bus (the test services give both).

namespace {

// Busy loops on every core, for as long as it lives.
class MachineLoad {
  public:
    explicit MachineLoad(bool on) {
        if (!on) {
            return;
        }
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                volatile unsigned long spin = 0;
                while (true) {
                    spin = spin + 1;
                }
            }
            if (child > 0) {
                children_.push_back(child);
            }
        }
    }
    ~MachineLoad() {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

  private:
    std::vector<pid_t> children_;
};

struct Walked {
    int objects = 0;
};

void plainWalk(AtspiAccessible* object, Walked& walked, int depth) {
    GError* error = nullptr;
    ++walked.objects;
    g_free(atspi_accessible_get_role_name(object, &error));
    g_clear_error(&error);
    g_free(atspi_accessible_get_name(object, &error));
    g_clear_error(&error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        g_object_unref(states);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error));
        g_clear_error(&error);
        g_object_unref(component);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
        const gint count = atspi_text_get_character_count(text, &error);
        g_clear_error(&error);
        if (count > 0) {
            g_free(atspi_text_get_text(text, 0, std::min(count, 4000), &error));
            g_clear_error(&error);
        }
        g_object_unref(text);
    }
    if (depth > 40) {
        return;
    }
    const gint children = atspi_accessible_get_child_count(object, &error);
    g_clear_error(&error);
    for (gint i = 0; i < std::min(children, 2000); ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error)) {
            plainWalk(child, walked, depth + 1);
            g_object_unref(child);
        }
        g_clear_error(&error);
    }
}

// The app object of `pid` on the accessibility bus; null when it isn't there.
AtspiAccessible* applicationOf(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    AtspiAccessible* found = nullptr;
    for (gint i = 0; i < count && found == nullptr; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (app != nullptr &&
            static_cast<pid_t>(atspi_accessible_get_process_id(app, &error)) == pid) {
            found = app;
        } else if (app != nullptr) {
            g_object_unref(app);
        }
        g_clear_error(&error);
    }
    g_object_unref(desktop);
    return found;
}

enum class Measure { look, walk, press };

void startPython(const char* script, const char* argument = nullptr) {
    setenv("PYTHONPATH", TOVIN_DRIVER_FIXTURES, 1);
    execl("/usr/bin/python3", "python3", script, argument, static_cast<char*>(nullptr));
}

void measureDesktop(benchmark::State& state, const std::function<void()>& start, Measure measure,
                    std::size_t leastElements) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        state.SkipWithError("needs an X server and a session bus");
        return;
    }
    const bool busy = state.range(0) != 0;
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
    const tovin::driver::Tool* click = table.find("click");
    const nlohmann::json arguments = {{"pid", child}, {"max_elements", 600}};
    // Every wait of the benchmark has its own bound: the window and its whole tree.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    nlohmann::json elements;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            apps.forgetTrees();
            elements = look->run(arguments).structured.at("elements");
            if (elements.size() >= leastElements) {
                break;
            }
        } catch (const std::exception&) {
            // not up yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string seven;
    for (const auto& element : elements) {
        if (element.value("label", "") == "7") {
            seven = element.value("element_token", "");
        }
    }
    AtspiAccessible* app = applicationOf(child);
    if (elements.size() < leastElements || app == nullptr ||
        (measure == Measure::press && seven.empty())) {
        state.SkipWithError("the window did not show its tree");
    } else {
        const MachineLoad load(busy);
        Walked walked;
        for (auto _ : state) {
            switch (measure) {
                case Measure::look:
                    apps.forgetTrees();
                    benchmark::DoNotOptimize(look->run(arguments));
                    break;
                case Measure::walk: {
                    atspi_accessible_clear_cache(app);
                    walked = Walked{};
                    GError* error = nullptr;
                    // The window: the app's first top-level object.
                    if (AtspiAccessible* frame =
                            atspi_accessible_get_child_at_index(app, 0, &error)) {
                        plainWalk(frame, walked, 0);
                        g_object_unref(frame);
                    }
                    g_clear_error(&error);
                    break;
                }
                case Measure::press:
                    benchmark::DoNotOptimize(
                        click->run({{"pid", child}, {"element_token", seven}}));
                    break;
            }
        }
        state.counters["elements"] = static_cast<double>(elements.size());
        if (measure == Measure::walk) {
            state.counters["objects"] = walked.objects;
        }
    }
    if (app != nullptr) {
        g_object_unref(app);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

void startEditor() {
    startPython(TOVIN_BENCH_FIXTURES "/desk_editor.py", "2000");
}
void startCalculator() {
    startPython(TOVIN_BENCH_FIXTURES "/desk_calculator.py");
}
void startForm() {
    startPython(TOVIN_DRIVER_FIXTURES "/fixture_form.py");
}

void BM_DesktopLookEditor(benchmark::State& state) {
    measureDesktop(state, startEditor, Measure::look, 8);
}
void BM_PlainWalkEditor(benchmark::State& state) {
    measureDesktop(state, startEditor, Measure::walk, 8);
}
void BM_DesktopLookCalculator(benchmark::State& state) {
    measureDesktop(state, startCalculator, Measure::look, 25);
}
void BM_PlainWalkCalculator(benchmark::State& state) {
    measureDesktop(state, startCalculator, Measure::walk, 25);
}
void BM_DesktopLookForm(benchmark::State& state) {
    measureDesktop(state, startForm, Measure::look, 5);
}
void BM_PlainWalkForm(benchmark::State& state) {
    measureDesktop(state, startForm, Measure::walk, 5);
}
void BM_PressIdleCalculator(benchmark::State& state) {
    measureDesktop(state, startCalculator, Measure::press, 25);
}

// Arg 0: a quiet machine; 1: every core busy.
#define DESKTOP_BENCHMARK(name) \
    BENCHMARK(name)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
DESKTOP_BENCHMARK(BM_DesktopLookEditor);
DESKTOP_BENCHMARK(BM_PlainWalkEditor);
DESKTOP_BENCHMARK(BM_DesktopLookCalculator);
DESKTOP_BENCHMARK(BM_PlainWalkCalculator);
DESKTOP_BENCHMARK(BM_DesktopLookForm);
DESKTOP_BENCHMARK(BM_PlainWalkForm);
DESKTOP_BENCHMARK(BM_PressIdleCalculator);

}  // namespace
