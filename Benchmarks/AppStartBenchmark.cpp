// How long the app takes to put its main window on screen, and how much memory it holds once it
// sits idle: the release `tovin` on sample data, and the demo build of the whole system (scripted
// replies, demo sites) started from the checkout's root as scripts/run.sh does, on the X display
// in DISPLAY (run under `xvfb-run -a`). Goals: on screen within 500 ms, under 80 MB idle.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Starts `tovin` with `arguments` in `folder` for each iteration and times it until its first
// window maps.
void appStartMeasure(benchmark::State& state, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    XSetErrorHandler(&appStartIgnoreXError);
    // The app's files go to a folder of its own, never the real home.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tovin-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    double idleMegabytes = 0;
    for (auto _ : state) {
        const Window root = DefaultRootWindow(display);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, False);
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(TOVIN_APP_PROGRAM)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(TOVIN_APP_PROGRAM, argv.data());
            _exit(127);
        }
        bool mapped = false;
        const auto deadline = started + std::chrono::seconds(20);
        while (!mapped && std::chrono::steady_clock::now() < deadline) {
            if (XPending(display) == 0) {
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                poll(&wait, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            mapped = event.type == MapNotify && !event.xmap.override_redirect &&
                     appStartWindowPid(display, event.xmap.window) == pid;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        state.SetIterationTime(ms / 1000.0);
        if (!mapped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            state.SkipWithError("the main window never came on screen");
            break;
        }
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        idleMegabytes = appStartResidentMegabytes(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        state.ResumeTiming();
    }
    state.counters["idle_MB"] = idleMegabytes;
    XCloseDisplay(display);
    std::filesystem::remove_all(home);
}

void BM_AppStartAndIdleMemory(benchmark::State& state) {
    appStartMeasure(state, {"-prototype", "true"}, std::filesystem::current_path());
}
BENCHMARK(BM_AppStartAndIdleMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The demo as the README runs it: the whole system built with the scripted replies.
void BM_AppStartDemo(benchmark::State& state) {
    appStartMeasure(state, {"-mock", "Examples/mock-scripts", "-demo", "true"}, TOVIN_SOURCE_DIR);
}
BENCHMARK(BM_AppStartDemo)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
