// How long a second launch of Tovin takes to hand over to the copy that runs and end: the release
// `tovin` started once in a home of its own (scripted replies, the whole system built), then
// launched again and again beside it. `first_start_ms` is the first copy's own start, until it
// answers later launches; each iteration is one second launch, from its start to its end. Goal:
// under one second. Run on an X display (`xvfb-run -a`): the first copy shows its window.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts `tovin` with `arguments` in `home`, its XDG folders below it.
pid_t secondLaunchStart(const fs::path& home, const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TOVIN_APP_PROGRAM)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOVIN_APP_PROGRAM, argv.data());
        _exit(127);
    }
    return pid;
}

// Whether something listens on the running copy's socket.
bool secondLaunchAnswers(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

void BM_SecondLaunchHandsOver(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    const fs::path home = fs::temp_directory_path() / ("tovin-second-" + std::to_string(getpid()));
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    fs::create_directories(home / "scripts");
    const std::vector<std::string> arguments{"-mock", (home / "scripts").string(),
                                             "-onboardingDone", "true"};

    const auto started = std::chrono::steady_clock::now();
    const pid_t first = secondLaunchStart(home, arguments);
    const fs::path socket = home / "run" / "tovin" / "instance.socket";
    while (!secondLaunchAnswers(socket) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double firstStart =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (!secondLaunchAnswers(socket)) {
        state.SkipWithError("the first copy never answered");
    }

    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!secondLaunchAnswers(socket)) {
            break;
        }
        const auto launched = std::chrono::steady_clock::now();
        const pid_t second = secondLaunchStart(home, arguments);
        int status = 0;
        waitpid(second, &status, 0);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launched)
                .count();
        state.SetIterationTime(ms / 1000.0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the second launch did not end as handed over");
            break;
        }
        total += ms;
        ++runs;
    }
    state.counters["first_start_ms"] = firstStart;
    if (runs > 0) {
        state.counters["x_first_start"] = total / runs / firstStart;
    }
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
    fs::remove_all(home);
}
BENCHMARK(BM_SecondLaunchHandsOver)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
