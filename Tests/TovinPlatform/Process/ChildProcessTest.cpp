#include "TovinPlatform/Process/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "Support/TempDir.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ChildProcess::Options shell(std::string script) {
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", std::move(script)};
    return options;
}

// Collects what a handler stream delivers.
struct Collected {
    std::mutex mutex;
    std::string bytes;

    ChildProcess::Stream stream() {
        return ChildProcess::Stream::read([this](std::string_view chunk) {
            std::lock_guard lock(mutex);
            bytes.append(chunk);
        });
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// The state letter of a process in /proc ('Z' for a zombie), or nothing once it is gone.
std::optional<char> processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    const std::size_t close = line.rfind(')');
    return close + 2 < line.size() ? std::optional(line[close + 2]) : std::nullopt;
}

// True when `pid` is gone or a zombie within a generous while (another process does the reaping).
bool endsSoon(pid_t pid, bool mustBeReaped) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto state = processState(pid);
        if (!state || (!mustBeReaped && *state == 'Z')) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct ChildCase {
    const char* name;
    std::function<void()> check;
};

TEST(ChildProcessTest, Behaviour) {
    const ChildCase cases[] = {
        {"the environment is exactly the one given",
         [] {
             auto options = shell("env; pwd");
             options.environmentMode = ChildProcess::EnvironmentMode::exact;
             options.environment = {{"A", "1"}, {"B", "two words"}};
             test::TempDir folder;
             options.workingDirectory = folder.path();
             options.output = ChildProcess::Stream::pipe();
             ChildProcess child(std::move(options));
             const std::string output = readAll(child.takeOutput().get());
             EXPECT_TRUE(child.wait().succeeded());
             // sh adds PWD of its own; nothing of the test's environment comes through.
             EXPECT_NE(output.find("A=1\n"), std::string::npos) << output;
             EXPECT_NE(output.find("B=two words\n"), std::string::npos) << output;
             EXPECT_EQ(output.find("HOME="), std::string::npos) << output;
             EXPECT_NE(output.find("\n" + folder.path().string() + "\n"), std::string::npos);
         }},
        {"a merged environment keeps the app's and replaces what it names",
         [] {
             auto options = shell("printf '%s|%s' \"$HOME\" \"$LANG\"");
             options.environmentMode = ChildProcess::EnvironmentMode::merged;
             options.environment = {{"LANG", "C.UTF-8"}};
             options.output = ChildProcess::Stream::pipe();
             ChildProcess child(std::move(options));
             EXPECT_EQ(readAll(child.takeOutput().get()),
                       std::string(std::getenv("HOME")) + "|C.UTF-8");
             child.wait();
         }},
        {"1 MB on standard error never blocks, joined or apart",
         [] {
             for (bool joined : {false, true}) {
                 Collected out;
                 Collected err;
                 auto options = shell("head -c 1048576 /dev/zero >&2; echo done");
                 options.output = out.stream();
                 options.error = err.stream();
                 options.errorToOutput = joined;
                 ChildProcess child(std::move(options));
                 EXPECT_TRUE(child.wait().succeeded());
                 EXPECT_EQ(out.text().size(), joined ? 1048576u + 5 : 5u);
                 EXPECT_EQ(err.text().size(), joined ? 0u : 1048576u);
             }
         }},
        {"an output file is private and gets everything",
         [] {
             test::TempDir folder;
             auto options = shell("echo written");
             options.output = ChildProcess::Stream::file(folder / "out.txt");
             ChildProcess(std::move(options)).wait();
             std::ifstream file(folder / "out.txt");
             std::stringstream content;
             content << file.rdbuf();
             EXPECT_EQ(content.str(), "written\n");
             struct stat info {};
             ::stat((folder / "out.txt").c_str(), &info);
             EXPECT_EQ(info.st_mode & 0777, 0600u);
         }},
        {"a child killing itself with signal 9 reads as signal 9, an exit as an exit",
         [] {
             EXPECT_EQ(ChildProcess(shell("kill -9 $$")).wait(), ProcessExit::signalled(9));
             EXPECT_EQ(ChildProcess(shell("exit 9")).wait(), ProcessExit::exited(9));
             EXPECT_EQ(ProcessExit::signalled(9).shellStatus(), 137);
         }},
        {"a child that crashes is written to the problem log by its name; one stopped is not",
         [] {
             test::TempDir home;
             const AppPaths::Override paths(AppPaths::underHome(home.path()));
             EXPECT_EQ(ChildProcess(shell("kill -SEGV $$")).wait(),
                       ProcessExit::signalled(SIGSEGV));
             ChildProcess stopped(shell("sleep 30"));
             stopped.signal(SIGTERM);
             stopped.wait();
             std::ifstream log(ProblemLog::file());
             std::stringstream read;
             read << log.rdbuf();
             const std::string lines = read.str();
             EXPECT_NE(lines.find("sh (process "), std::string::npos) << lines;
             EXPECT_NE(lines.find(") crashed: SIGSEGV\n"), std::string::npos);
             EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
         }},
        {"a reaped child is never signalled",
         [] {
             ChildProcess child(shell("exit 0"));
             child.wait();
             EXPECT_FALSE(child.running());
             EXPECT_FALSE(child.signal(SIGTERM));
             EXPECT_FALSE(child.signalGroup(SIGTERM));
         }},
        {"a stopped wait leaves the child; a deadline passes; a signal ends it",
         [] {
             ChildProcess child(shell("sleep 100"));
             std::stop_source stop;
             stop.request_stop();
             EXPECT_THROW(child.wait(stop.get_token()), Cancelled);
             EXPECT_EQ(child.waitUntil(std::chrono::steady_clock::now()), std::nullopt);
             EXPECT_TRUE(child.running());
             EXPECT_TRUE(child.signal(SIGTERM));
             EXPECT_EQ(child.wait(), ProcessExit::signalled(SIGTERM));
         }},
        {"a wait stopped from another thread gives up",
         [] {
             ChildProcess child(shell("sleep 100"));
             std::stop_source stop;
             std::jthread stopper([&] { stop.request_stop(); });
             EXPECT_THROW(child.wait(stop.get_token()), Cancelled);
         }},
        {"the end callback hears the end after the output",
         [] {
             Collected out;
             std::promise<std::pair<ProcessExit, std::string>> heard;
             auto options = shell("echo bye; exit 4");
             options.output = out.stream();
             options.onExit = [&](ProcessExit end) { heard.set_value({end, out.text()}); };
             ChildProcess child(std::move(options));
             auto [end, output] = heard.get_future().get();
             EXPECT_EQ(end, ProcessExit::exited(4));
             EXPECT_EQ(output, "bye\n");
         }},
        {"a released child runs on and is reaped",
         [] {
             auto options = shell("read line");
             options.input = ChildProcess::Stream::pipe();
             auto child = std::make_unique<ChildProcess>(std::move(options));
             UniqueFd input = child->takeInput();
             const pid_t pid = child->pid();
             child->release();
             EXPECT_FALSE(child->signal(SIGTERM));
             child.reset();
             const auto state = processState(pid);
             ASSERT_TRUE(state.has_value());
             EXPECT_NE(*state, 'Z');
             input.reset();  // the child reads the end of its input and exits
             EXPECT_TRUE(endsSoon(pid, true));
         }},
        {"destroying the handle of a running child ends it",
         [] {
             pid_t pid;
             {
                 ChildProcess child(shell("sleep 100"));
                 pid = child.pid();
             }
             EXPECT_EQ(processState(pid), std::nullopt);
         }},
        {"a group signal ends a grandchild",
         [] {
             auto options = shell("sleep 100 & echo $!; wait");
             options.newSession = true;
             options.output = ChildProcess::Stream::pipe();
             ChildProcess child(std::move(options));
             UniqueFd output = child.takeOutput();
             std::string line;
             char c;
             while (::read(output.get(), &c, 1) == 1 && c != '\n') {
                 line += c;
             }
             const pid_t grandchild = std::stoi(line);
             EXPECT_TRUE(child.signalGroup(SIGTERM));
             EXPECT_EQ(child.wait(), ProcessExit::signalled(SIGTERM));
             EXPECT_TRUE(endsSoon(grandchild, false));
         }},
        {"writing to an ended child fails without ending the app",
         [] {
             auto options = shell("exit 0");
             options.input = ChildProcess::Stream::pipe();
             ChildProcess child(std::move(options));
             UniqueFd input = child.takeInput();
             child.wait();
             try {
                 writeAll(input.get(), "hello\n");
                 ADD_FAILURE() << "the write succeeded";
             } catch (const ProcessError& error) {
                 EXPECT_EQ(error.code(), std::error_code(EPIPE, std::system_category()));
             }
         }},
        {"a start failure throws with the system's reason",
         [] {
             ChildProcess::Options options;
             options.executable = "/nonexistent/tovin-program";
             try {
                 ChildProcess child(std::move(options));
                 ADD_FAILURE() << "started";
             } catch (const ProcessError& error) {
                 EXPECT_STREQ(
                     error.what(),
                     "Couldn’t start /nonexistent/tovin-program: No such file or directory");
             }
         }},
        {"no descriptor of the app leaks into the child",
         [] {
             const int leaky = ::open("/dev/null", O_RDONLY);  // without close-on-exec
             auto options = shell("ls /proc/self/fd");
             options.output = ChildProcess::Stream::pipe();
             ChildProcess child(std::move(options));
             const std::string output = readAll(child.takeOutput().get());
             child.wait();
             ::close(leaky);
             // 0, 1, 2 and the descriptor ls reads the folder with.
             EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4) << output;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
}  // namespace tovin
