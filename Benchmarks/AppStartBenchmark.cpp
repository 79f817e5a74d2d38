// How long the app takes to put its main window on screen, and how much memory it holds once it
// sits idle: the release `tovin` on sample data, and the demo build of the whole system (scripted
// replies, demo sites) started from the checkout's root as scripts/run.sh does, on the X display
// in DISPLAY (run under `xvfb-run -a`). Each iteration first starts a bare Qt Widgets window the
// same way, so that the machine's load of the moment is measured with it: `bare_ms` is that
// window's time and `x_bare` the app's time over it. Both run on a session bus of their own, as
// on a desktop (without one, Qt's first use of the bus waits on its own start of one, which no
// desktop makes a program wait for). Goals: on screen within 500 ms and within 2 × the bare
// window, under 75 MiB idle.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Starts the bare window and then `tovin` with `arguments` in `folder` for each iteration, and
// times each until its first window maps; the iteration's time is the app's.
void appStartMeasure(benchmark::State& state, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const std::string& name) {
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

}  // namespace
