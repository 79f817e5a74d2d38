// How long the app takes to put its main window on screen, and how much memory it holds once it
// sits idle: the release `tovin` on sample data, and the demo build of the whole system (scripted
// replies, demo sites) started from the checkout's root as scripts/run.sh does, on the X display
// in DISPLAY (run under `xvfb-run -a`). Each iteration first starts a bare Qt Widgets window the
// same way, so that the machine's load of the moment is measured with it: `bare_ms` is that
// window's time and `x_bare` the app's time over it. Both run on a session bus of their own, as
// on a desktop (without one, Qt's first use of the bus waits on its own start of one, which no
// desktop makes a program wait for). Goals: on screen within 500 ms and within 2 × the bare
// window, under 75 MiB idle.
//
// The person's own launch (scripted replies, past the welcome) also starts over an empty home and
// over a lived-in one: a long day's tasks and 100,000 remembered facts in its database (about
// 450 MB). `x_empty` is the lived-in start over the empty one, measured in the same run (goal:
// within 1.2 ×, and still within 2 × the bare window): nothing on the way to the window may read
// the whole database.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TovinCore/Storage/Database.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinInfer/Embed/WordEmbedder.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"

namespace {

// The database of a person who has used Tovin for weeks: `tasks` tasks of a long day (each with
// its steps and a reply of a few paragraphs) and `facts` remembered facts, made once per size in
// the temporary folder and copied into each measure's home.
std::filesystem::path appStartLivedInDatabase(int tasks, std::size_t facts) {
    using namespace tovin;
    const auto file =
        std::filesystem::temp_directory_path() /
        ("tovin-start-home-" + std::to_string(tasks) + "-" + std::to_string(facts) + ".sqlite");
    if (std::filesystem::exists(file)) {
        return file;
    }
    const auto making = std::filesystem::path(file.string() + ".making");
    std::filesystem::remove(making);
    {
        auto database = std::make_shared<Database>(making);
        std::vector<TovinTask> day;
        const Date start = Date::now().adding(-double(tasks) * 600);
        for (int i = 0; i < tasks; ++i) {
            std::vector<TaskStep> steps;
            for (int k = 0; k < 12; ++k) {
                TaskStep step;
                step.id = Uuid::random();
                step.text = "Opened the supplier's portal and read invoice " + std::to_string(k);
                step.status = TaskStep::Status::done;
                step.date = start.adding(i * 600.0 + k);
                steps.push_back(std::move(step));
            }
            std::string reply;
            for (int paragraph = 0; paragraph < 6; ++paragraph) {
                reply +=
                    "The March invoices are in the Accounting folder, named by date and "
                    "supplier; the totals sheet has one row per invoice with its currency. ";
            }
            day.emplace_back(
                Uuid::random(),
                "Collect this month's invoices from the portal, number " + std::to_string(i),
                "Invoices " + std::to_string(i), TaskState::done, reply, std::move(steps),
                std::nullopt, std::vector<TaskResult>{}, start.adding(i * 600.0), std::nullopt);
        }
        TaskJournal(database).save(day, 1);

        DatabaseVectorStore store(database);
        WordEmbedder embedder;
        const std::vector<std::string> words{"coffee", "Lyon",   "dentist", "flights",
                                             "piano",  "garden", "invoice", "birthday",
                                             "yoga",   "hotel",  "laptop",  "recipe"};
        constexpr std::size_t batch = 5000;
        for (std::size_t from = 0; from < facts; from += batch) {
            std::vector<std::string> texts;
            for (std::size_t i = from; i < std::min(facts, from + batch); ++i) {
                std::string text = "Fact " + std::to_string(i) + ":";
                for (std::size_t k = 0; k < 6; ++k) {
                    text += " " + words[(i * 7 + k * 13 + k * k) % words.size()];
                }
                texts.push_back(std::move(text));
            }
            auto vectors = embedder.embed(texts, {});
            std::vector<VectorPoint> points;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                points.push_back({Uuid::random(), std::move(vectors[i]), MemoryScope::person(),
                                  texts[i], Date(double(from + i))});
            }
            store.upsert(points, Collection::memories, {});
        }
    }
    std::filesystem::rename(making, file);
    return file;
}

}  // namespace

// Xlib's macros (Status, None, Bool…) would rename the task model's names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process id a window says it belongs to, or -1.
long appStartWindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) {
        return -1;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

double appStartResidentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// A window the app maps and at once destroys again (a probe of the display's OpenGL) is gone before
// its owner is asked; Xlib's default handler would end the benchmark for that.
int appStartIgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// One start of `program` with `arguments` in `folder`, in a home of its own: the time until its
// first window maps, and its process (still running; none when no window came within 20 s).
struct AppStartRun {
    double ms = 0;
    pid_t pid = -1;
    bool mapped = false;
};

// A session bus for the programs of one measure: its address, and its daemon's process (none
// and -1 when dbus-daemon could not start; the programs then have the caller's bus, if any).
struct AppStartBus {
    std::string address;
    pid_t pid = -1;
};

AppStartBus appStartBus() {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return {};
    }
    AppStartBus bus;
    bus.pid = fork();
    if (bus.pid == 0) {
        ::close(pipe[0]);
        const std::string fd = "--print-address=" + std::to_string(pipe[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipe[1]);
    char buffer[512];
    std::string line;
    pollfd wait{pipe[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 5000) > 0) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    bus.address = line.substr(0, line.find('\n'));
    if (bus.address.empty() && bus.pid > 0) {
        kill(bus.pid, SIGTERM);
        waitpid(bus.pid, nullptr, 0);
        bus.pid = -1;
    }
    return bus;
}

AppStartRun appStartOnce(Display* display, const char* program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, const std::filesystem::path& home,
                         const std::string& bus) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    // Events of an earlier start are not this one's.
    while (XPending(display) != 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    AppStartRun run;
    const auto started = std::chrono::steady_clock::now();
    run.pid = fork();
    if (run.pid == 0) {
        // A group of its own, so that the programs it starts end with it.
        setpgid(0, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        if (!bus.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        }
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    const auto deadline = started + std::chrono::seconds(20);
    while (!run.mapped && std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        run.mapped = event.type == MapNotify && !event.xmap.override_redirect &&
                     appStartWindowPid(display, event.xmap.window) == run.pid;
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                 .count();
    if (!run.mapped) {
        kill(-run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
        run.pid = -1;
    }
    return run;
}

// Ends a started program and what it started: the group is asked to end, given two seconds, and
// then made to.
void appStartEnd(pid_t pid) {
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (int wait = 0; wait < 20 && kill(-pid, 0) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGKILL);
}

// Removes the runs' home. A program of the run still writing there makes the removal meet files
// that come and go: it is tried again, and a home that stays is said, never the benchmark's end.
void appStartRemoveHome(const std::filesystem::path& home) {
    std::error_code error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::filesystem::remove_all(home, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "could not remove %s: %s\n", home.c_str(), error.message().c_str());
}

// The mean start of each measure of this run, by name: the lived-in home is compared with the
// empty one measured just before it.
std::map<std::string, double>& appStartMeans() {
    static std::map<std::string, double> means;
    return means;
}

// Starts the bare window and then `tovin` with `arguments` in `folder` for each iteration, and
// times each until its first window maps; the iteration's time is the app's. `prepare` fills the
// runs' home first.
void appStartMeasure(benchmark::State& state, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const std::string& name,
                     const std::function<void(const std::filesystem::path& home)>& prepare = {}) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    XSetErrorHandler(&appStartIgnoreXError);
    // The programs' files go to a folder of their own, never the real home.
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("tovin-start-" + std::to_string(getpid()) + "-" + name);
    std::error_code madeError;
    std::filesystem::create_directories(home, madeError);
    if (madeError) {
        state.SkipWithError(("no home for the runs: " + madeError.message()).c_str());
        XCloseDisplay(display);
        return;
    }
    if (prepare) {
        prepare(home);
    }
    const AppStartBus bus = appStartBus();
    double idleMegabytes = 0;
    double bareTotal = 0;
    double appTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const AppStartRun bare =
            appStartOnce(display, TOVIN_BARE_WINDOW, {}, folder, home, bus.address);
        if (!bare.mapped) {
            state.SkipWithError("the bare window never came on screen");
            break;
        }
        appStartEnd(bare.pid);
        state.ResumeTiming();
        const AppStartRun app =
            appStartOnce(display, TOVIN_APP_PROGRAM, arguments, folder, home, bus.address);
        state.SetIterationTime(app.ms / 1000.0);
        if (!app.mapped) {
            state.SkipWithError("the main window never came on screen");
            break;
        }
        bareTotal += bare.ms;
        appTotal += app.ms;
        ++runs;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        idleMegabytes = appStartResidentMegabytes(app.pid);
        appStartEnd(app.pid);
        state.ResumeTiming();
    }
    state.counters["idle_MB"] = idleMegabytes;
    if (runs > 0) {
        state.counters["bare_ms"] = bareTotal / runs;
        state.counters["x_bare"] = appTotal / bareTotal;
        appStartMeans()[name] = appTotal / runs;
        if (const auto empty = appStartMeans().find("empty");
            name != "empty" && empty != appStartMeans().end()) {
            state.counters["x_empty"] = appTotal / runs / empty->second;
        }
    }
    XCloseDisplay(display);
    if (bus.pid > 0) {
        kill(bus.pid, SIGTERM);
        waitpid(bus.pid, nullptr, 0);
    }
    appStartRemoveHome(home);
}

void BM_AppStartAndIdleMemory(benchmark::State& state) {
    appStartMeasure(state, {"-prototype", "true"}, std::filesystem::current_path(), "prototype");
}
BENCHMARK(BM_AppStartAndIdleMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The demo as the README runs it: the whole system built with the scripted replies.
void BM_AppStartDemo(benchmark::State& state) {
    appStartMeasure(state, {"-mock", "Examples/mock-scripts", "-demo", "true"}, TOVIN_SOURCE_DIR,
                    "demo");
}
BENCHMARK(BM_AppStartDemo)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The person's own launch past the welcome, on scripted replies: over an empty home, then over a
// lived-in one (a long day's 120 tasks and 100,000 remembered facts).
const std::vector<std::string> appStartPersonArguments{"-mock", "Examples/mock-scripts",
                                                       "-onboardingDone", "true"};

void BM_AppStartEmptyHome(benchmark::State& state) {
    appStartMeasure(state, appStartPersonArguments, TOVIN_SOURCE_DIR, "empty");
}
BENCHMARK(BM_AppStartEmptyHome)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AppStartLivedInHome(benchmark::State& state) {
    const std::filesystem::path database = appStartLivedInDatabase(120, 100'000);
    appStartMeasure(state, appStartPersonArguments, TOVIN_SOURCE_DIR, "lived-in",
                    [&database](const std::filesystem::path& home) {
                        const auto data = home / "data" / "Tovin";
                        std::filesystem::create_directories(data);
                        std::filesystem::copy_file(
                            database, data / "tovin.sqlite",
                            std::filesystem::copy_options::overwrite_existing);
                    });
}
BENCHMARK(BM_AppStartLivedInHome)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
