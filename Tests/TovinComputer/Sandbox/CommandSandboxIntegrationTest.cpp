#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "Support/LoopbackServer.h"
#include "Support/ProcFile.h"
#include "Support/TempDir.h"
#include "TovinComputer/Sandbox/CommandSandbox.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFlag = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9";

std::string contentOf(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// True while some process's command line holds `needle`.
bool processRunsWith(const std::string& needle) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string line = test::procFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (contains(line, needle)) {
            return true;
        }
    }
    return false;
}

bool noProcessSoonWith(const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (processRunsWith(needle)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A listening abstract Unix socket of the host's.
UniqueFd listenAbstract(const std::string& name) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        return {};
    }
    return fd;
}

// An IPv4 address of this machine that is not a loopback one, if it has any.
std::optional<std::string> hostAddress() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (ifaddrs* at = all; at != nullptr && !found; at = at->ifa_next) {
        if (at->ifa_addr != nullptr && at->ifa_addr->sa_family == AF_INET &&
            (at->ifa_flags & IFF_UP) && !(at->ifa_flags & IFF_LOOPBACK)) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                        sizeof text);
            found = text;
        }
    }
    ::freeifaddrs(all);
    return found;
}

UniqueFd listenTcp(const std::string& host) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        return {};
    }
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A wheel of one module, "tovinprobe", whose VALUE is "probe-ok".
fs::path buildWheel(const fs::path& folder) {
    const fs::path wheel = folder / "tovinprobe-1.0-py3-none-any.whl";
    ChildProcess::Options options;
    options.executable = "/usr/bin/python3";
    options.arguments = {
        "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('tovinprobe/__init__.py', 'VALUE = \"probe-ok\"\\n')\n"
        "    z.writestr('tovinprobe-1.0.dist-info/METADATA',\n"
        "               'Metadata-Version: 2.1\\nName: tovinprobe\\nVersion: 1.0\\n')\n"
        "    z.writestr('tovinprobe-1.0.dist-info/WHEEL',\n"
        "               'Wheel-Version: 1.0\\nGenerator: test\\n'\n"
        "               'Root-Is-Purelib: true\\nTag: py3-none-any\\n')\n"
        "    z.writestr('tovinprobe-1.0.dist-info/RECORD',\n"
        "               'tovinprobe/__init__.py,,\\n'\n"
        "               'tovinprobe-1.0.dist-info/METADATA,,\\n'\n"
        "               'tovinprobe-1.0.dist-info/WHEEL,,\\n'\n"
        "               'tovinprobe-1.0.dist-info/RECORD,,\\n')\n",
        wheel.string()};
    EXPECT_TRUE(ChildProcess(std::move(options)).wait().succeeded());
    return wheel;
}

class CommandSandboxIntegrationTest : public ::testing::Test {
  protected:
    CommandSandboxIntegrationTest()
        : root_(CommandSandbox::realPath(dir_.path())),
          paths_(AppPaths::underHome(root_ / "home")),
          support_(root_ / "home/.local/share/Tovin"),
          ws_(root_ / "ws") {
        fs::create_directories(ws_);
    }

    struct Run {
        std::string command;
        std::vector<fs::path> readable = {};
        std::vector<fs::path> writable = {};
        std::optional<fs::path> directory = std::nullopt;
        bool network = false;
    };

    CommandResult run(const Run& r, const fs::path& workspace) {
        return CommandSandbox::run(r.command, workspace, r.readable, r.writable, r.directory,
                                   r.network, 60s, {}, clock_);
    }
    CommandResult run(const Run& r) { return run(r, ws_); }

    test::TempDir dir_;
    fs::path root_;
    AppPaths::Override paths_;
    fs::path support_;
    fs::path ws_;
    ManualClock clock_;  // never moved: no time limit passes unless a case moves its own
};

TEST_F(CommandSandboxIntegrationTest, RunsCommandsShutInByBubblewrap) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"no output; the exit status comes back",
         [&] {
             EXPECT_EQ(run({"true"}), (CommandResult{0, "", false}));
             EXPECT_EQ(run({"echo oops >&2; exit 3"}), (CommandResult{3, "oops\n", false}));
         }},
        {"8,000 characters whole, 8,001 cut, a flag counting one",
         [&] {
             EXPECT_EQ(run({"printf '%s' '" + kFlag + "'; printf 'a%.0s' {1..7999}"}).output,
                       kFlag + std::string(7999, 'a'));
             EXPECT_EQ(run({"printf '%s' '" + kFlag + "'; printf 'a%.0s' {1..8000}"}).output,
                       kFlag + std::string(7999, 'a') + "\n… (output cut)");
         }},
        {"endless output is drained and cut",
         [&] {
             const CommandResult result = run({"yes | head -c 50000000"});
             EXPECT_EQ(result.exitCode, 0);
             std::string expected;
             for (int i = 0; i < 4000; ++i) {
                 expected += "y\n";
             }
             EXPECT_EQ(result.output, expected + "\n… (output cut)");
         }},
        {"exactly the ten variables; HOME is the workspace and TMPDIR its tmp folder",
         [&] {
             ::setenv("TOVIN_LEAK_PROBE", "leaked", 1);
             const CommandResult result =
                 run({"print -r -- \"$HOME|$TMPDIR|$LANG|$PATH|${TOVIN_LEAK_PROBE-none}\"; pwd"});
             ::unsetenv("TOVIN_LEAK_PROBE");
             const std::string home = ws_.string();
             EXPECT_EQ(result.output, home + "|" + home + "/tmp/|C.UTF-8|" + home +
                                          "/.tovin/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
                                          "|none\n" +
                                          home + "\n");
             EXPECT_TRUE(fs::is_directory(ws_ / "tmp"));
             EXPECT_TRUE(fs::exists(ws_ / ".tovin/bin/python"));
         }},
        {"the network is off unless asked for, and then the sandbox's own, the host out of reach",
         [&] {
             test::LoopbackServer server;
             const std::string connect =
                 "python -c \"import socket; socket.create_connection(('127.0.0.1', " +
                 std::to_string(server.port()) + "), 5); print('connected')\"";
             const CommandResult off = run({connect});
             EXPECT_NE(off.exitCode, 0);
             EXPECT_FALSE(contains(off.output, "connected")) << off.output;
             if (::access(CommandSandbox::slirp4netns, X_OK) != 0) {
                 Run on{connect};
                 on.network = true;
                 EXPECT_EQ(run(on), (CommandResult{1, CommandSandbox::noNetwork, false}));
                 return;
             }
             // The host's loopback, its abstract sockets (the X server's) and a server of its
             // listening on every address, reached through the address of one of its interfaces,
             // stay out of reach; the sandbox's own loopback works.
             const std::string abstractName = "tovin-sandbox-probe-" + std::to_string(::getpid());
             UniqueFd abstract = listenAbstract(abstractName);
             ASSERT_TRUE(abstract);
             const std::optional<std::string> outward = hostAddress();
             UniqueFd outwardListener = outward ? listenTcp("0.0.0.0") : UniqueFd();
             std::string script =
                 "import socket\n"
                 "def tcp(host, port):\n"
                 "    try:\n"
                 "        socket.create_connection((host, port), 3).close()\n"
                 "        return 'open'\n"
                 "    except OSError:\n"
                 "        return 'refused'\n"
                 "s = socket.socket(socket.AF_UNIX)\n"
                 "try:\n"
                 "    s.connect('\\0" +
                 abstractName +
                 "')\n"
                 "    print('abstract open')\n"
                 "except OSError:\n"
                 "    print('abstract refused')\n"
                 "own = socket.socket()\n"
                 "own.bind(('127.0.0.1', 0))\n"
                 "own.listen()\n"
                 "print('own', tcp('127.0.0.1', own.getsockname()[1]))\n"
                 "print('host loopback', tcp('127.0.0.1', " +
                 std::to_string(server.port()) +
                 "))\n"
                 "print('host through the gateway', tcp('10.0.2.2', " +
                 std::to_string(server.port()) + "))\n";
             if (outwardListener) {
                 script += "print('outward', tcp('" + *outward + "', " +
                           std::to_string(portOf(outwardListener.get())) + "))\n";
             }
             script += "print(open('/etc/resolv.conf').read().strip())\n";
             std::ofstream(ws_ / "probe.py") << script;
             Run on{"python probe.py"};
             on.network = true;
             const CommandResult result = run(on);
             EXPECT_EQ(result.exitCode, 0) << result.output;
             for (const char* seen :
                  {"abstract refused\n", "own open\n", "host loopback refused\n",
                   "host through the gateway refused\n", "nameserver 10.0.2.3\n"}) {
                 EXPECT_TRUE(contains(result.output, seen)) << seen << " in " << result.output;
             }
             if (outwardListener) {
                 EXPECT_TRUE(contains(result.output, "outward refused\n")) << result.output;
             } else {
                 std::cout << "[   NOTE   ] no interface address besides loopback: the host's own "
                              "address was not tried\n";
             }
         }},
        {"a fork bomb and a huge allocation end with their limit's message",
         [&] {
             // On the real clock: the limit must end it before its "sleep 30" does, and the time
             // limit stays well beyond both, since a busy machine lights a bomb slowly.
             const std::string marker = "bomb-" + std::to_string(::getpid());
             const auto bomb = [&](const std::string& command) {
                 return CommandSandbox::run(command + " # " + marker, ws_, {}, {}, std::nullopt,
                                            false, 120s, {}, SystemClock::shared());
             };
             // Alone it ends with the shell that lit it: the sandbox's processes end with it.
             EXPECT_FALSE(bomb(":(){ :|:& };:").timedOut);
             EXPECT_TRUE(noProcessSoonWith(marker));
             // Kept burning, it meets the process limit.
             const CommandResult burning = bomb(":(){ :|:& };:; sleep 30");
             EXPECT_FALSE(burning.timedOut);
             EXPECT_EQ(burning.exitCode, 137);
             EXPECT_TRUE(burning.output.ends_with(CommandSandbox::processesStopped()))
                 << burning.output;
             EXPECT_TRUE(noProcessSoonWith(marker));

             const CommandResult memory = run({"python3 -c 'b = bytearray(10**11)'"});
             EXPECT_NE(memory.exitCode, 0);
             EXPECT_TRUE(memory.output.ends_with(CommandSandbox::memoryStopped())) << memory.output;

             // A command within both limits says nothing of them.
             const CommandResult fine =
                 run({"for i in {1..20}; do sleep 0.2 & done; wait; echo ok"});
             EXPECT_EQ(fine, (CommandResult{0, "ok\n", false}));
         }},
        {"writes land only in the workspace and the writable folders",
         [&] {
             fs::create_directories(root_ / "readable");
             fs::create_directories(root_ / "writable");
             fs::create_directories(root_ / "other");
             std::ofstream(root_ / "readable/in.txt") << "inside";
             Run r{
                 "cat /etc/hostname >/dev/null && echo etc; cat readable/in.txt; echo;"
                 "echo x > other/new.txt || echo no-outside; echo x > /etc/tovin-probe || "
                 "echo no-etc; echo x > readable/new.txt || echo no-readable;"
                 "echo x > writable/new.txt && echo writable; echo x > $HOME/new.txt"};
             r.readable = {root_ / "readable"};
             r.writable = {root_ / "writable"};
             r.directory = root_;
             const CommandResult result = run(r);
             for (const char* seen : {"etc\n", "inside\n", "no-outside\n", "no-etc\n",
                                      "no-readable\n", "writable\n"}) {
                 EXPECT_TRUE(contains(result.output, seen)) << seen << " in " << result.output;
             }
             EXPECT_FALSE(fs::exists(root_ / "other/new.txt"));
             EXPECT_FALSE(fs::exists(root_ / "readable/new.txt"));
             EXPECT_TRUE(fs::exists(root_ / "writable/new.txt"));
             EXPECT_TRUE(fs::exists(ws_ / "new.txt"));
         }},
        {"a workspace given through a symbolic link runs in its real path",
         [&] {
             fs::create_directories(root_ / "real-ws");
             fs::create_directory_symlink(root_ / "real-ws", root_ / "ws-link");
             const CommandResult result = run({"print -r -- $HOME; pwd"}, root_ / "ws-link");
             const std::string real = (root_ / "real-ws").string();
             EXPECT_EQ(result.output, real + "\n" + real + "\n");
         }},
        {"a path with a quote and a backslash",
         [&] {
             const fs::path odd = root_ / "we\"ird\\ws";
             const CommandResult result = run({"print -r -- $HOME; echo hi > \"$HOME/f\""}, odd);
             EXPECT_EQ(result, (CommandResult{0, odd.string() + "\n", false}));
             EXPECT_EQ(contentOf(odd / "f"), "hi\n");
         }},
        {"\"~\" in the working folder leads home: made once, a stale link replaced, a real "
         "folder kept",
         [&] {
             const fs::path project = ws_ / "project";
             fs::create_directories(project);
             std::ofstream(ws_ / "note") << "at home";
             fs::create_directory_symlink(root_, project / "~");  // stale
             Run r{"cat '~/note'"};
             r.directory = project;
             EXPECT_EQ(run(r).output, "at home");
             EXPECT_EQ(run(r).output, "at home");
             EXPECT_EQ(fs::read_symlink(project / "~"), ws_);
             EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 1);

             const fs::path persons = ws_ / "persons";
             fs::create_directories(persons / "~");
             std::ofstream(persons / "~/mine") << "keep";
             r.directory = persons;
             run(r);
             EXPECT_TRUE(fs::is_directory(fs::symlink_status(persons / "~")));
             EXPECT_EQ(contentOf(persons / "~/mine"), "keep");
         }},
        {"a readable folder holding Application Support shows none of it but the workspace",
         [&] {
             const fs::path task = support_ / "Tasks/T1/workspace";
             fs::create_directories(task);
             fs::create_directories(support_ / "Tasks/T2");
             std::ofstream(support_ / "Tasks/T2/secret") << "other task";
             std::ofstream(support_ / "chrome.sock") << "";
             std::ofstream(root_ / "home/visible.txt") << "visible";
             Run r{"ls -A " + support_.string() + "; ls -A " + (support_ / "Tasks").string() +
                   "; cat " + (root_ / "home/visible.txt").string() +
                   "; echo; echo w > $HOME/w && echo wrote"};
             r.readable = {root_ / "home"};
             const CommandResult result = run(r, task);
             EXPECT_EQ(result.output, "Tasks\nT1\nvisible\nwrote\n");
             EXPECT_EQ(contentOf(task / "w"), "w\n");
         }},
        {"a caller's stop ends the sandbox without a time-out",
         [&] {
             std::stop_source stop;
             stop.request_stop();
             const std::string marker = "97." + std::to_string(::getpid());
             const CommandResult result =
                 CommandSandbox::run("sleep " + marker, ws_, {}, {}, std::nullopt, false, 60s,
                                     stop.get_token(), clock_);
             EXPECT_FALSE(result.timedOut);
             EXPECT_EQ(result.exitCode, 137);
             EXPECT_TRUE(noProcessSoonWith("sleep " + marker));
         }},
        {"a sleep past its 1 s limit times out and leaves no process, however soon the limit "
         "comes",
         [&] {
             // The time-out comes at a moment of its own each round, a quarter millisecond later
             // than the last, over the first milliseconds of the command, while the sandbox's
             // first process is still setting itself up.
             for (int round = 0; round < 80; ++round) {
                 ManualClock clock;
                 const std::string marker = "9." + std::to_string(::getpid());
                 CommandResult result;
                 std::thread runner([&] {
                     result = CommandSandbox::run("sleep " + marker + "; echo never", ws_, {}, {},
                                                  std::nullopt, false, 1s, {}, clock);
                 });
                 clock.waitForSleepers(1);
                 std::this_thread::sleep_for(round * 250us);
                 clock.advance(1s);
                 runner.join();
                 EXPECT_EQ(result, (CommandResult{137, "", true})) << "round " << round;
                 ASSERT_TRUE(noProcessSoonWith("sleep " + marker)) << "round " << round;
             }
         }},
        {"pip installs into lib in the home folder, and python imports from there",
         [&] {
             fs::create_directories(root_ / "wheels");
             const fs::path wheel = buildWheel(root_ / "wheels");
             Run r{"pip install --no-index --quiet " + wheel.string() +
                   " && python -c 'import tovinprobe; print(tovinprobe.VALUE)'"};
             r.readable = {root_ / "wheels"};
             const CommandResult result = run(r);
             EXPECT_EQ(result.exitCode, 0) << result.output;
             EXPECT_TRUE(contains(result.output, "probe-ok\n")) << result.output;
             EXPECT_TRUE(fs::exists(ws_ / "lib/tovinprobe/__init__.py"));
         }},
        {"Debian's packages make the toolkit, and commands import them",
         [&] {
             ASSERT_TRUE(CommandToolkit::install());
             EXPECT_EQ(run({"python -c 'import openpyxl, numpy, bs4; print(\"ok\")'"}).output,
                       "ok\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// One budget for all of a command's processes, in each way of keeping it that this machine offers:
// three processes of 1 GiB each stay within any per-process limit of 2 GiB, but not within one
// of 2 GiB for them all.
class CommandSandboxBudgetTest : public CommandSandboxIntegrationTest,
                                 public ::testing::WithParamInterface<CommandSandbox::LimitWay> {};

TEST_P(CommandSandboxBudgetTest, ThreeProcessesOfOneGiBEndAtTwoGiBTogether) {
    const CommandSandbox::LimitWay way = GetParam();
    if (!CommandSandbox::offers(way)) {
        GTEST_SKIP() << (way == CommandSandbox::LimitWay::userScope
                             ? "no systemd user manager answers here: the scope's budget was not "
                               "tried"
                             : "no cgroup v2 with the memory and pids controllers is delegated to "
                               "this process: the own cgroup's budget was not tried");
    }
    std::cout << "[   NOTE   ] the automatic way here is "
              << (CommandSandbox::chosenWay() == CommandSandbox::LimitWay::userScope
                      ? "a user scope"
                  : CommandSandbox::chosenWay() == CommandSandbox::LimitWay::ownCgroup
                      ? "an own cgroup"
                      : "the watch")
              << "\n";
    const std::int64_t twoGiB = std::int64_t{2} << 30;
    const std::string marker = "budget-" + std::to_string(::getpid());
    const auto started = std::chrono::steady_clock::now();
    const CommandResult result = CommandSandbox::run(
        "for i in 1 2 3; do python3 -c 'import time; b = b\"x\" * (1 << 30); time.sleep(120)' "
        "&; done; wait # " +
            marker,
        ws_, {}, {}, std::nullopt, false, 60s, {}, SystemClock::shared(),
        {.way = way, .memory = twoGiB});
    EXPECT_FALSE(result.timedOut) << "ended after "
                                  << std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()
                                  << " s";
    EXPECT_EQ(result.exitCode, 137);
    EXPECT_TRUE(result.output.ends_with(CommandSandbox::memoryStopped(twoGiB))) << result.output;
    EXPECT_TRUE(noProcessSoonWith(marker));
}

// The same budget holds what the command keeps in memory files and shared memory besides its
// processes' own memory: /dev/shm (which bubblewrap's /dev would make half the machine's memory),
// /tmp with processes, shared mappings, which no process counts as its own, a memory file (memfd)
// written and never mapped, by a process that hides its descriptors, memory files queued in a
// socket as descriptors in flight and System V message queues (both held by no process), and
// System V segments filled and then detached, which no process holds at all. A file of /dev/shm,
// a memory file or a segment that processes map counts once. Without a cgroup, which alone counts
// what the kernel holds, memory files and message queues are refused.
TEST_P(CommandSandboxBudgetTest, MemoryFilesAndSharedMemoryCountAgainstTheSameBudget) {
    const CommandSandbox::LimitWay way = GetParam();
    if (!CommandSandbox::offers(way)) {
        GTEST_SKIP() << "this machine does not offer this way of keeping the budget";
    }
    const std::int64_t budget = std::int64_t{256} << 20;
    // Fills `megabytes` of a fresh shared mapping a megabyte at a time (the source stays small).
    const auto shared = [](int megabytes) {
        return "python3 -c 'import mmap, time; n = " + std::to_string(megabytes) +
               " << 20; m = mmap.mmap(-1, n); one = b\"x\" * (1 << 20)\n"
               "for at in range(0, n, 1 << 20): m[at:at + (1 << 20)] = one\n"
               "time.sleep(60)'";
    };
    // Python with the C library's System V calls, a megabyte of "x" and the arguments' sizes in
    // MiB, from a file in the workspace.
    const auto python = [&](const std::string& name, const std::string& script) {
        std::ofstream(ws_ / (name + ".py"))
            << "import ctypes, os, sys, time\n"
               "libc = ctypes.CDLL(None)\n"
               "libc.shmat.restype = ctypes.c_void_p\n"
               "libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]\n"
               "libc.shmdt.argtypes = [ctypes.c_void_p]\n"
               "def segment(mib):\n"
               "    at = libc.shmat(libc.shmget(0, mib << 20, 0o1600), None, 0)\n"
               "    ctypes.memset(at, 1, mib << 20)\n"
               "    return at\n"
               "one = b'x' * (1 << 20)\n"
            << script;
        return "python3 " + name + ".py";
    };
    struct Case {
        std::string name;
        std::string command;
        bool stopped;                       // ended by the watch or the kernel: 137
        bool over;                          // the result ends on the memory line
        bool refusedWithoutCgroup = false;  // its calls fail under the watch
    };
    const std::vector<Case> cases = {
        {"5 GiB into /dev/shm, then a wait",
         "head -c 5368709120 /dev/zero > /dev/shm/fill; sleep 60", true, true},
        {"5 GiB into /dev/shm, then the end", "head -c 5368709120 /dev/zero > /dev/shm/fill", false,
         true},
        {"/tmp and a process",
         "head -c 157286400 /dev/zero > /tmp/fill && python3 -c 'b = bytearray(150 << 20); "
         "import time; time.sleep(60)'",
         true, true},
        {"shared mappings of three processes",
         "for i in 1 2 3; do " + shared(100) + " & done; wait", true, true},
        {"a file of /dev/shm mapped by two processes",
         "python3 -c 'import mmap, os, time; n = 100 << 20; f = open(\"/dev/shm/x\", \"w+b\"); "
         "f.truncate(n); m = mmap.mmap(f.fileno(), n); one = b\"x\" * (1 << 20)\n"
         "for at in range(0, n, 1 << 20): m[at:at + (1 << 20)] = one\n"
         "os.fork(); time.sleep(2)' && echo kept",
         false, false},
        {"a memory file written and never mapped, by a process that hides its descriptors",
         python("memfd",
                "libc.prctl(4, 0, 0, 0, 0)\n"  // PR_SET_DUMPABLE
                "f = os.memfd_create('fill')\n"
                "for _ in range(300): os.write(f, one)\n"
                "time.sleep(60)\n"),
         true, true, true},
        {"memory files queued in a socket and closed",
         python("memfd-queued",
                "import socket\n"
                "a, b = socket.socketpair()\n"
                "for _ in range(5):\n"
                "    f = os.memfd_create('queued')\n"
                "    for _ in range(100): os.write(f, one)\n"
                "    socket.send_fds(a, [b'x'], [f]); os.close(f)\n"
                "time.sleep(60)\n"),
         true, true, true},
        {"System V message queues filled",
         python("message-queues",
                "calls = ctypes.CDLL(None, use_errno=True)\n"
                "message = ctypes.create_string_buffer(b'\\1' * 8 + b'x' * 8192)\n"
                "for _ in range(32000):\n"
                "    q = calls.msgget(0, 0o1600)\n"
                "    if q < 0: raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))\n"
                "    while calls.msgsnd(q, message, 8192, 0o4000) == 0: pass\n"
                "time.sleep(60)\n"),
         true, true, true},
        {"a memory file held and mapped by two processes",
         python("memfd-shared",
                "import mmap\n"
                "f = os.memfd_create('fill'); os.ftruncate(f, 150 << 20)\n"
                "m = mmap.mmap(f, 150 << 20)\n"
                "for at in range(0, 150 << 20, 1 << 20): m[at:at + (1 << 20)] = one\n"
                "os.fork(); time.sleep(2)\n") +
             " && echo kept",
         false, false, true},
        {"System V segments filled and detached, then a process",
         python("segments",
                "for _ in range(2): libc.shmdt(segment(100))\n"
                "b = b'x' * (100 << 20)\n"
                "time.sleep(60)\n"),
         true, true},
        {"a System V segment mapped by two processes",
         python("segment-shared", "at = segment(150)\nos.fork(); time.sleep(2)\n") +
             " && echo kept",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = "shared-" + std::to_string(::getpid());
        const CommandResult result =
            CommandSandbox::run(c.command + " # " + marker, ws_, {}, {}, std::nullopt, false, 60s,
                                {}, SystemClock::shared(), {.way = way, .memory = budget});
        EXPECT_FALSE(result.timedOut);
        if (c.refusedWithoutCgroup && way == CommandSandbox::LimitWay::watch) {
            EXPECT_NE(result.exitCode, 0) << result.output;
            EXPECT_TRUE(contains(result.output, "Function not implemented")) << result.output;
            EXPECT_TRUE(noProcessSoonWith(marker));
            continue;
        }
        if (c.stopped) {
            EXPECT_EQ(result.exitCode, 137) << result.output;
        }
        EXPECT_EQ(result.output.ends_with(CommandSandbox::memoryStopped(budget)), c.over)
            << result.output;
        if (!c.over) {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_TRUE(result.output.ends_with("kept\n")) << result.output;
        }
        EXPECT_TRUE(noProcessSoonWith(marker));
    }
}

INSTANTIATE_TEST_SUITE_P(EachWay, CommandSandboxBudgetTest,
                         ::testing::Values(CommandSandbox::LimitWay::userScope,
                                           CommandSandbox::LimitWay::ownCgroup,
                                           CommandSandbox::LimitWay::watch),
                         [](const auto& info) {
                             switch (info.param) {
                                 case CommandSandbox::LimitWay::userScope:
                                     return std::string("UserScope");
                                 case CommandSandbox::LimitWay::ownCgroup:
                                     return std::string("OwnCgroup");
                                 default:
                                     return std::string("Watch");
                             }
                         });

TEST_F(CommandSandboxIntegrationTest, TmpHoldsNoMoreThanTheMemoryBudget) {
    const std::int64_t budget = std::int64_t{256} << 20;
    const CommandResult result =
        CommandSandbox::run("head -c 300000000 /dev/zero > /tmp/big && echo wrote || echo refused",
                            ws_, {}, {}, std::nullopt, false, 60s, {}, clock_, {.memory = budget});
    EXPECT_FALSE(contains(result.output, "wrote")) << result.output;
    // Where the kernel holds the budget, the written pages count against it and may end the
    // command first.
    EXPECT_TRUE((contains(result.output, "No space left on device") &&
                 contains(result.output, "refused\n")) ||
                result.output.ends_with(CommandSandbox::memoryStopped(budget)))
        << result.output;
}

}  // namespace
}  // namespace tovin
