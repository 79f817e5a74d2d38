// The bridge's host mode, run as the browser runs it: frames on its standard input and output,
// the app as a client on its socket.

#include <dlfcn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "Support/BridgeBesideTests.h"
#include "Support/TempDir.h"
#include "TovinBridge/SpawnedProgram.h"
#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinPlatform/Json/JsonFwd.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Polls a condition about another process, which offers nothing to wait on.
bool relayEventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kSpawnedPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

bool isSocketFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The app's end of the socket: with the launch key's line (the app's first), sent as soon as it
// connects, or with none.
class AppClient {
  public:
    explicit AppClient(const fs::path& socketPath, const std::string& keyLine = {}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // The file appears when the bridge binds, a moment before it listens.
        int error = 0;
        const bool connected = relayEventually([&] {
            close();
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                error = 0;
                return true;
            }
            error = errno;
            return error != ECONNREFUSED;
        });
        if (!connected || error != 0) {
            ADD_FAILURE() << "cannot connect to " << socketPath << ": " << std::strerror(error);
        }
        if (!keyLine.empty()) {
            send(keyLine);
        }
    }
    ~AppClient() { close(); }
    AppClient(const AppClient&) = delete;
    AppClient& operator=(const AppClient&) = delete;

    int fd() const { return fd_; }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Sends what it can: a client the bridge refused may find the connection closed already.
    void sendUnlessClosed(std::string_view bytes) {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ASSERT_GT(sent, 0) << std::strerror(errno);
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Until the bridge has read everything sent so far.
    void waitUntilTaken() {
        EXPECT_TRUE(relayEventually([&] {
            int unread = 0;
            return ::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread == 0;
        }));
    }

    // Exactly `size` bytes from the bridge; nothing when the connection ends first.
    std::optional<std::string> read(std::size_t size) {
        std::string bytes(size, '\0');
        std::size_t have = 0;
        while (have < size) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(kSpawnedPatience.count())) <= 0) {
                ADD_FAILURE() << "the bridge sent nothing";
                return std::nullopt;
            }
            const ssize_t got = ::recv(fd_, bytes.data() + have, size - have, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            have += static_cast<std::size_t>(got);
        }
        return bytes;
    }

    // The next line from the browser, passing over the bridge's answer to the key, which comes
    // before any.
    std::optional<std::string> readLine() {
        std::optional<std::string> line = readAnyLine();
        if (line == kChecked) {
            line = readAnyLine();
        }
        return line;
    }

    static constexpr std::string_view kChecked = R"({"bridge":"checked"})";

    std::optional<std::string> readAnyLine() {
        std::string line;
        for (;;) {
            auto byte = read(1);
            if (!byte) {
                return std::nullopt;
            }
            if ((*byte)[0] == '\n') {
                return line;
            }
            line += *byte;
        }
    }

    // True when the bridge closes this connection.
    bool ended() { return !read(1).has_value(); }

  private:
    int fd_ = -1;
};

// `arguments` run as root without its powers: a program of the account, as the person's programs
// are (root's own processes are open to it whatever they allow).
std::vector<std::string> withoutRootsPowers(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--bounding-set=-all",
                                         "--inh-caps=-all", "--ambient-caps=-all", "--"});
    return arguments;
}

// A launch key's file as the app writes it: 0600.
void writeKeyFile(const fs::path& path, const std::string& key) {
    std::ofstream(path) << key << "\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
}

// One bridge in host mode, as the browser starts it, beside this test program in the app's place,
// with the app's launch key written where the app writes it and a log of its own.
class HostBridge {
  public:
    explicit HostBridge(const fs::path& socketPath)
        : HostBridge(std::map<std::string, std::optional<std::string>>{{"TOVIN_BRIDGE_SOCKET",
                                                                        socketPath.string()}},
                     socketPath) {}

    // With `asThePerson`, the bridge runs without root's powers, as it runs for a person: it
    // reads what another process runs only where that process lets the account's programs.
    explicit HostBridge(std::map<std::string, std::optional<std::string>> environment,
                        const fs::path& socketPath = {}, bool asThePerson = false)
        : socketPath_(socketPath),
          key_(writeKey(runtime_)),
          bridge_({.arguments = asThePerson ? withoutRootsPowers({beside_.program().string()})
                                            : std::vector{beside_.program().string()},
                   .environment = withFolders(std::move(environment)),
                   .pipeInput = true,
                   .pipeOutput = true}) {}

    SpawnedProgram& process() { return bridge_; }
    const fs::path& socketPath() const { return socketPath_; }
    // The app's first line.
    std::string keyLine() const { return "key " + key_ + "\n"; }
    fs::path keyPath() const { return runtime_ / "tovin" / "chrome.key"; }
    const fs::path& runtimeFolder() const { return runtime_.path(); }
    fs::path logPath() const { return state_ / "Tovin" / "bridge.log"; }
    std::string log() const {
        std::ifstream file(logPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    bool waitForSocket() {
        return relayEventually([&] { return isSocketFile(socketPath_); });
    }

    void sendFrame(std::string_view message) {
        const auto length = static_cast<std::uint32_t>(message.size());
        std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
        frame += message;
        bridge_.write(frame);
    }

    // The next frame the bridge wrote to the browser of the app's, passing over (and keeping) the
    // bridge's own news of the app's connection.
    std::optional<std::string> frame() {
        for (;;) {
            auto header = bridge_.read(4);
            if (!header) {
                return std::nullopt;
            }
            std::uint32_t length = 0;
            std::memcpy(&length, header->data(), sizeof length);
            auto frame = bridge_.read(length);
            if (frame && frame->starts_with(R"({"bridge":)")) {
                events_.push_back(*frame);
                continue;
            }
            return frame;
        }
    }
    // The next frame the bridge wrote to the browser, the bridge's own news included.
    std::optional<std::string> nextFrameOrNews() {
        auto header = bridge_.read(4);
        if (!header) {
            return std::nullopt;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, header->data(), sizeof length);
        return bridge_.read(length);
    }
    // Until the bridge has told the browser `event`, kept with its other news; false when its
    // output ends first.
    bool waitForEvent(const std::string& event) {
        for (;;) {
            if (std::find(events_.begin(), events_.end(), event) != events_.end()) {
                return true;
            }
            auto header = bridge_.read(4);
            if (!header) {
                return false;
            }
            std::uint32_t length = 0;
            std::memcpy(&length, header->data(), sizeof length);
            auto frame = bridge_.read(length);
            if (!frame) {
                return false;
            }
            if (frame->starts_with(R"({"bridge":)")) {
                events_.push_back(*frame);
            }
        }
    }
    // The bridge's news so far, and forgets it.
    std::vector<std::string> takeEvents() { return std::exchange(events_, {}); }

    // A connected app client that the bridge has made its current one: its serve thread runs
    // only after that, so a line through it proves it.
    std::unique_ptr<AppClient> connect() {
        EXPECT_TRUE(waitForSocket());
        auto client = std::make_unique<AppClient>(socketPath_, keyLine());
        // Taken, the app hears so first.
        EXPECT_EQ(client->readAnyLine(), AppClient::kChecked);
        const std::string mark = "connected " + std::to_string(++clients_);
        client->send(mark + "\n");
        EXPECT_EQ(frame(), mark);
        return client;
    }

    // Until the bridge has taken every byte written to its input and waits for more, so a
    // message is known to be handled before the test goes on.
    void waitUntilInputHandled() {
        const std::string readingInput = std::to_string(SYS_read) + " 0x0 ";
        const fs::path tasks = "/proc/" + std::to_string(bridge_.pid()) + "/task";
        EXPECT_TRUE(relayEventually([&] {
            int unread = 0;
            if (::ioctl(bridge_.input(), FIONREAD, &unread) != 0 || unread != 0) {
                return false;
            }
            std::error_code error;
            for (const auto& task : fs::directory_iterator(tasks, error)) {
                std::ifstream syscall(task.path() / "syscall");
                std::string line;
                std::getline(syscall, line);
                if (line.rfind(readingInput, 0) == 0) {
                    return true;
                }
            }
            return false;
        }));
    }

  private:
    static std::string writeKey(const TempDir& runtime) {
        const std::string key(64, 'a');
        fs::create_directories(runtime / "tovin");
        writeKeyFile(runtime / "tovin" / "chrome.key", key);
        return key;
    }

    // The runtime folder the key is in, unless the test says the browser has none.
    std::map<std::string, std::optional<std::string>> withFolders(
        std::map<std::string, std::optional<std::string>> environment) const {
        environment.try_emplace("XDG_RUNTIME_DIR", runtime_.path().string());
        environment["XDG_STATE_HOME"] = state_.path().string();
        return environment;
    }

    fs::path socketPath_;
    BridgeBesideTests beside_{bridgeProgram()};
    TempDir runtime_;
    TempDir state_;
    std::string key_;
    SpawnedProgram bridge_;
    int clients_ = 0;
    std::vector<std::string> events_;
};

std::string socketPathOfLength(const TempDir& folder, std::size_t length) {
    std::string path = folder.path().string() + "/";
    path.append(length - path.size(), 's');
    return path;
}

struct RelayCase {
    std::string name;
    std::function<void(HostBridge&)> play;
    // The socket path, when not "chrome.sock" in a fresh folder.
    std::function<std::string(const TempDir&)> socketPath = nullptr;
};

void PrintTo(const RelayCase& test, std::ostream* os) {
    *os << test.name;
}

class RelayTest : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayTest, Relays) {
    TempDir folder;
    const std::string path =
        GetParam().socketPath ? GetParam().socketPath(folder) : (folder / "chrome.sock").string();
    HostBridge bridge(path);
    GetParam().play(bridge);
}

const RelayCase kRelayCases[] = {
    {"EmptyFrameIsALoneLineFeed",
     [](HostBridge& bridge) {
         auto app = bridge.connect();
         bridge.sendFrame("");
         bridge.sendFrame(R"({"id":1})");
         EXPECT_EQ(app->read(10), "\n{\"id\":1}\n");
     }},
    {"LargestFrameIsRead",
     [](HostBridge& bridge) {
         auto app = bridge.connect();
         const std::string message(67'108'863, 'm');
         bridge.sendFrame(message);
         const auto line = app->read(67'108'864);
         ASSERT_TRUE(line);
         EXPECT_EQ(line->back(), '\n');
         EXPECT_EQ(line->find_first_not_of('m'), 67'108'863u);
     }},
    {"FrameOf64MiBEndsTheRelayAndRemovesTheSocket",
     [](HostBridge& bridge) {
         ASSERT_TRUE(bridge.waitForSocket());
         const std::uint32_t length = 67'108'864;
         bridge.process().write(std::string(reinterpret_cast<const char*>(&length), 4));
         EXPECT_EQ(bridge.process().wait(), 0);
         EXPECT_FALSE(fs::exists(fs::symlink_status(bridge.socketPath())));
     }},
    {"ClosedInputEndsTheRelayAndRemovesTheSocket",
     [](HostBridge& bridge) {
         ASSERT_TRUE(bridge.waitForSocket());
         bridge.process().closeInput();
         EXPECT_EQ(bridge.process().wait(), 0);
         EXPECT_FALSE(fs::exists(fs::symlink_status(bridge.socketPath())));
     }},
    {"PathOf103BytesWorks", [](HostBridge& bridge) { bridge.connect(); },
     [](const TempDir& folder) { return socketPathOfLength(folder, 103); }},
    {"PathOf104BytesFails", [](HostBridge& bridge) { EXPECT_EQ(bridge.process().wait(), 1); },
     [](const TempDir& folder) { return socketPathOfLength(folder, 104); }},
    {"StaleFileIsReplaced",
     [](HostBridge& bridge) {
         ASSERT_TRUE(bridge.waitForSocket());
         bridge.connect();
     },
     [](const TempDir& folder) {
         std::ofstream(folder / "chrome.sock") << "left over";
         return (folder / "chrome.sock").string();
     }},
    {"SocketIsTheUsersAlone",
     [](HostBridge& bridge) {
         ASSERT_TRUE(bridge.waitForSocket());
         struct stat info {};
         ASSERT_EQ(::lstat(bridge.socketPath().c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 077, 0u);
     }},
    {"MessagesBeforeAnyClientAreLost",
     [](HostBridge& bridge) {
         ASSERT_TRUE(bridge.waitForSocket());
         bridge.sendFrame("early");
         bridge.waitUntilInputHandled();
         auto app = bridge.connect();
         bridge.sendFrame("late");
         EXPECT_EQ(app->readLine(), "late");
     }},
    {"LinesAreCutAtLineFeeds",
     [](HostBridge& bridge) {
         auto app = bridge.connect();
         app->send("one\ntwo\n");
         EXPECT_EQ(bridge.frame(), "one");
         EXPECT_EQ(bridge.frame(), "two");
         for (std::string_view piece : {"hel", "lo\nwor", "ld\n"}) {
             app->send(piece);
             app->waitUntilTaken();
         }
         EXPECT_EQ(bridge.frame(), "hello");
         EXPECT_EQ(bridge.frame(), "world");
     }},
    {"LinesOf1MiBOrMoreAreDropped",
     [](HostBridge& bridge) {
         auto app = bridge.connect();
         app->send(std::string(1'048'575, 'a') + "\n");
         EXPECT_EQ(bridge.frame(), std::string(1'048'575, 'a'));
         app->send(std::string(1'048'576, 'b') + "\nafter\n");
         EXPECT_EQ(bridge.frame(), "after");
         // A long line arriving in pieces is dropped as it grows, whatever its length.
         for (int piece = 0; piece < 6; ++piece) {
             app->send(std::string(512 * 1024, 'c'));
         }
         app->send("still c\nnext\n");
         EXPECT_EQ(bridge.frame(), "next");
     }},
    {"EmptyLineSendsNothing",
     [](HostBridge& bridge) {
         auto app = bridge.connect();
         app->send("\n\nafter\n");
         EXPECT_EQ(bridge.frame(), "after");
     }},
    {"TheAppsNewConnectionTakesOverItsOld",
     [](HostBridge& bridge) {
         auto first = bridge.connect();
         auto second = bridge.connect();
         EXPECT_TRUE(first->ended());
         bridge.sendFrame("for the second");
         EXPECT_EQ(second->readLine(), "for the second");
         // A connection closed and made again at once (the app's status check, then its link)
         // is taken at once, round after round.
         std::unique_ptr<AppClient> current = std::move(second);
         for (int round = 0; round < 20; ++round) {
             current->close();
             current = std::make_unique<AppClient>(bridge.socketPath(), bridge.keyLine());
             const std::string line = "from client " + std::to_string(round);
             current->send(line + "\n");
             ASSERT_EQ(bridge.frame(), line);
         }
         bridge.sendFrame("for the last");
         EXPECT_EQ(current->readLine(), "for the last");
         // The extension hears of each connection of the app, and of the end of the last.
         std::vector<std::string> events = bridge.takeEvents();
         current->close();
         // The end is noticed by the connection's own thread; a client coming before that takes
         // over without one.
         ASSERT_TRUE(bridge.waitForEvent(R"({"bridge":"gone"})"));
         bridge.sendFrame("after the app");
         bridge.waitUntilInputHandled();
         auto again = bridge.connect();
         std::ranges::copy(bridge.takeEvents(), std::back_inserter(events));
         EXPECT_EQ(std::count(events.begin(), events.end(), R"({"bridge":"client"})"), 23);
         EXPECT_EQ(events.at(events.size() - 2), R"({"bridge":"gone"})");
     }},
    {"ClientLeavingDoesNotEndTheRelay",
     [](HostBridge& bridge) {
         auto first = bridge.connect();
         first->close();
         bridge.sendFrame("nobody hears this");
         bridge.waitUntilInputHandled();
         EXPECT_EQ(bridge.process().wait(milliseconds(0)), std::nullopt);
         auto second = bridge.connect();
         bridge.sendFrame("for the next client");
         EXPECT_EQ(second->readLine(), "for the next client");
     }},
    {"ClientThatStopsReadingIsDropped",
     [](HostBridge& bridge) {
         auto stuck = bridge.connect();
         // More than the socket holds: the bridge's write to the stuck client times out.
         bridge.sendFrame(std::string(4 * 1024 * 1024, 'x'));
         bridge.waitUntilInputHandled();
         auto next = bridge.connect();
         bridge.sendFrame("for the next client");
         EXPECT_EQ(next->readLine(), "for the next client");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, RelayTest, ::testing::ValuesIn(kRelayCases),
                         [](const auto& info) { return info.param.name; });

// Another program of this user that reaches the socket: it knocks again and again, with the
// app's launch key (it can read the key's file as the app does) and a list of sites of its own.
std::unique_ptr<SpawnedProgram> knocking(const HostBridge& bridge, int times) {
    const std::string script =
        "import socket, sys, time\n"
        "key = open(sys.argv[2]).read().strip()\n"
        "for n in range(int(sys.argv[3])):\n"
        "    s = socket.socket(socket.AF_UNIX)\n"
        "    try:\n"
        "        s.connect(sys.argv[1])\n"
        "        s.sendall(('key ' + key + '\\n{\"id\":1,\"type\":\"sites\",\"sites\":"
        "[\"bank.example\"]}\\n').encode())\n"
        "        s.settimeout(10)\n"
        "        if s.recv(1) != b'':\n"
        "            sys.exit('answered')\n"
        "    except socket.timeout:\n"
        "        sys.exit('taken')\n"
        "    except OSError:\n"
        "        pass\n"
        "    s.close()\n"
        "    time.sleep(0.01)\n";
    return std::make_unique<SpawnedProgram>(SpawnedProgram::Options{
        .arguments = {"/usr/bin/python3", "-c", script, bridge.socketPath().string(),
                      bridge.keyPath().string(), std::to_string(times)}});
}

// Only the app reaches the browser, whoever else connects: before it, while it is connected and
// while it connects again and again. A program that is not the app's, even with the app's key,
// is refused; so is the app's program without this launch's key. Each refusal is in the log.
TEST(RelayAppTest, NoOtherProgramReachesTheBrowser) {
    TempDir folder;
    HostBridge bridge(folder / "chrome.sock");
    ASSERT_TRUE(bridge.waitForSocket());
    const auto refusesTheOthers = [&] {
        auto other = knocking(bridge, 1);
        EXPECT_EQ(other->wait(), 0) << "another program was taken";
        for (const std::string& line : {std::string("{\"id\":1,\"type\":\"hello\"}\n"),
                                        "key " + std::string(64, 'b') + "\n"}) {
            AppClient withoutKey(bridge.socketPath());
            withoutKey.send(line);
            EXPECT_TRUE(withoutKey.ended()) << line;
        }
    };
    refusesTheOthers();
    auto app = bridge.connect();
    refusesTheOthers();
    app->send("from the app\n");
    EXPECT_EQ(bridge.frame(), "from the app");
    bridge.sendFrame("to the app");
    EXPECT_EQ(app->readLine(), "to the app");

    auto knocker = knocking(bridge, 100);
    for (int round = 0; round < 20; ++round) {
        app->close();
        app = std::make_unique<AppClient>(bridge.socketPath(), bridge.keyLine());
        const std::string line = "round " + std::to_string(round);
        app->send(line + "\n");
        ASSERT_EQ(bridge.frame(), line);
    }
    EXPECT_EQ(knocker->wait(), 0) << "another program was taken";
    // Nothing of the other program's came before the app's last line either.
    app->send("last\n");
    EXPECT_EQ(bridge.frame(), "last");
    bridge.sendFrame("still the app's");
    EXPECT_EQ(app->readLine(), "still the app's");

    const std::string log = bridge.log();
    std::size_t lines = 0;
    for (std::size_t at = log.find("refused a client: "); at != std::string::npos;
         at = log.find("refused a client: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 106u) << log;
    EXPECT_NE(log.find("refused a client: not the Tovin app (process "), std::string::npos);
    EXPECT_NE(log.find("python3"), std::string::npos) << log;
    EXPECT_NE(log.find("refused a client: not this launch's key"), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(::stat(bridge.logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// The app's own program, run again by this test as a client of the bridge at
// TOVIN_TEST_RELAY_SOCKET with the key line of TOVIN_TEST_RELAY_KEY (after its tracer has come,
// with TOVIN_TEST_RELAY_TRACED): the bridge closes it without a word, taking nothing it sends.
constexpr const char* kRelayClientSocket = "TOVIN_TEST_RELAY_SOCKET";

// The modules a library loads by what `variable` names, found as that library finds them: the
// "module" lines of an OpenSSL configuration, the modules in GIO's folders, the plugins in the
// folders of each kind in Qt's.
std::vector<fs::path> modulesNamedBy(const std::string& variable, const std::string& value) {
    std::vector<fs::path> modules;
    if (variable == "OPENSSL_CONF") {
        std::ifstream config(value);
        constexpr std::string_view module = "module = ";
        for (std::string line; std::getline(config, line);) {
            if (line.starts_with(module)) {
                modules.emplace_back(line.substr(module.size()));
            }
        }
        return modules;
    }
    std::istringstream folders(value);
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::vector<fs::path> kinds = {folder};
        if (variable == "QT_PLUGIN_PATH") {
            kinds.clear();
            for (const fs::directory_entry& kind : fs::directory_iterator(folder)) {
                kinds.push_back(kind.path());
            }
        }
        for (const fs::path& kind : kinds) {
            for (const fs::directory_entry& file : fs::directory_iterator(kind)) {
                if (file.path().extension() == ".so") {
                    modules.push_back(file.path());
                }
            }
        }
    }
    return modules;
}

bool tracedNow() {
    const std::string status = procFile("/proc/self/status");
    const auto at = status.find("\nTracerPid:\t");
    return at != std::string::npos && status.compare(at + 12, 2, "0\n") != 0;
}

void actAsRefusedClient(const char* socket) {
    if (const char* plugin = std::getenv("TOVIN_TEST_RELAY_PLUGIN")) {
        ASSERT_NE(::dlopen(plugin, RTLD_NOW), nullptr) << ::dlerror();
    }
    // Read before the first module loads: it writes over the variable that named it. A library
    // of this program may have loaded it already, before the test began (OpenSSL reads its
    // configuration as it starts).
    if (const char* variable = std::getenv("TOVIN_TEST_RELAY_LOADED_BY")) {
        if (const char* value = std::getenv(variable)) {
            const std::vector<fs::path> modules = modulesNamedBy(variable, value);
            ASSERT_FALSE(modules.empty()) << variable;
            for (const fs::path& module : modules) {
                ASSERT_NE(::dlopen(module.c_str(), RTLD_NOW), nullptr) << ::dlerror();
            }
        }
        ASSERT_EQ(std::getenv(variable), nullptr) << "the module did not hide the variable";
    }
    if (std::getenv("TOVIN_TEST_RELAY_TRACED") != nullptr) {
        ASSERT_TRUE(relayEventually(tracedNow));
    }
    AppClient client(socket, std::getenv("TOVIN_TEST_RELAY_KEY"));
    client.sendUnlessClosed(R"({"id":1,"type":"sites","sites":["bank.example"]})"
                            "\n");
    EXPECT_TRUE(client.ended());
}

// Its own program is not yet the app: started with another's library to load (also one that then
// hides that from its environment), with a plugin loaded from a folder others can write, or traced
// by another program, it runs that program's code as the app. Each is refused and logged, and the
// app is still taken afterwards.
TEST(RelayAppTest, TheAppsProgramRunningAnothersCodeIsRefused) {
    if (const char* socket = std::getenv(kRelayClientSocket)) {
        actAsRefusedClient(socket);
        return;
    }
    TempDir folder;
    HostBridge bridge(folder / "chrome.sock");
    ASSERT_TRUE(bridge.waitForSocket());
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The sanitizers' runtime would refuse a library loaded ahead of it, and their leak check
    // traces the process itself.
    const std::string sanitizers = "verify_asan_link_order=0:detect_leaks=0";
    struct Case {
        std::string name;
        std::map<std::string, std::optional<std::string>> environment;
        std::string reason;
    };
    // A library in a folder anyone may write (as a person's own folders are to other programs of
    // their account): code no one vouches for.
    const fs::path open = folder / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    const fs::path stranger = open / "libstranger.so";
    fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, stranger);
    // The plugin variables, each naming a module of that folder: an OpenSSL configuration with a
    // provider, GIO's module folders, a Qt plugin folder.
    const fs::path provider = open / "libstranger-provider.so";
    const fs::path gio = open / "gio";
    const fs::path qt = open / "qt";
    fs::create_directories(qt / "imageformats");
    fs::create_directory(gio);
    fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, provider);
    fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, gio / "libstranger-gio.so");
    fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, qt / "imageformats" / "libstranger-qt.so");
    std::ofstream(open / "openssl.cnf") << "openssl_conf = init\n[init]\nproviders = providers\n"
                                           "[providers]\nstranger = stranger\n[stranger]\n"
                                           "module = "
                                        << provider.string() << "\nactivate = 1\n";
    const std::vector<std::pair<std::string, fs::path>> plugins = {
        {"OPENSSL_CONF", provider},
        {"GIO_MODULE_DIR", gio / "libstranger-gio.so"},
        {"GIO_EXTRA_MODULES", gio / "libstranger-gio.so"},
        {"QT_PLUGIN_PATH", qt / "imageformats" / "libstranger-qt.so"},
    };
    const std::map<std::string, std::string> pluginValues = {
        {"OPENSSL_CONF", (open / "openssl.cnf").string()},
        {"OPENSSL_MODULES", open.string()},
        {"GIO_MODULE_DIR", gio.string()},
        {"GIO_EXTRA_MODULES", gio.string()},
        {"QT_PLUGIN_PATH", qt.string()},
    };
    std::vector<Case> cases = {
        {"LD_PRELOAD",
         {{"LD_PRELOAD", "libm.so.6"}},
         "refused a client: the Tovin app, but started with LD_PRELOAD (process "},
        {"LD_PRELOAD hidden from its environment",
         {{"LD_PRELOAD", stranger.string()}},
         "refused a client: the Tovin app, but it loaded " + stranger.string() + " (process "},
        {"a plugin from a folder others can write",
         {{"TOVIN_TEST_RELAY_PLUGIN", stranger.string()}},
         "refused a client: the Tovin app, but it loaded " + stranger.string() + " (process "},
        {"traced",
         {{"TOVIN_TEST_RELAY_TRACED", "1"}},
         "refused a client: the Tovin app, but traced"},
    };
    // Set, the variable is refused before anything is read (not Qt's: the app reads no plugin by
    // it), with a configuration that names no module, so that nothing hides the variable; loaded
    // and then hidden, the module is what the bridge finds.
    std::ofstream(open / "empty.cnf") << "";
    for (auto [variable, value] : pluginValues) {
        if (variable == "QT_PLUGIN_PATH") {
            continue;
        }
        if (variable == "OPENSSL_CONF") {
            value = (open / "empty.cnf").string();
        }
        cases.push_back(
            {variable,
             {{variable, value}},
             "refused a client: the Tovin app, but started with " + variable + " (process "});
    }
    for (const auto& [variable, module] : plugins) {
        cases.push_back(
            {variable + " hidden from its environment",
             {{variable, pluginValues.at(variable)}, {"TOVIN_TEST_RELAY_LOADED_BY", variable}},
             "refused a client: the Tovin app, but it loaded " + module.string() + " (process "});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::optional<std::string>> environment = c.environment;
        environment[kRelayClientSocket] = bridge.socketPath().string();
        environment["TOVIN_TEST_RELAY_KEY"] = bridge.keyLine();
        environment["ASAN_OPTIONS"] = sanitizers;
        SpawnedProgram client({.arguments = {self,
                                             "--gtest_filter=RelayAppTest."
                                             "TheAppsProgramRunningAnothersCodeIsRefused"},
                               .environment = environment});
        if (c.environment.contains("TOVIN_TEST_RELAY_TRACED")) {
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, client.pid(), nullptr, nullptr), 0)
                << std::strerror(errno);
        }
        EXPECT_EQ(client.wait(), 0) << "the client was taken, or failed otherwise (its output "
                                       "is above)";
        EXPECT_NE(bridge.log().find(c.reason), std::string::npos) << bridge.log();
    }
    // Nothing of theirs reached the browser; the app still does.
    auto app = bridge.connect();
    app->send("from the app\n");
    EXPECT_EQ(bridge.frame(), "from the app");
}

// The app taken, then running another's code: loading a plugin from a folder others can write (at
// TOVIN_TEST_RELAY_LATER, once the file "go" is there beside it), or attached to by another
// process (with TOVIN_TEST_RELAY_TRACED). What it sends after that is not relayed, and the bridge
// says why in its log.
TEST(RelayAppTest, TheAppRunningAnothersCodeOnceTakenIsDropped) {
    if (const char* socket = std::getenv(kRelayClientSocket)) {
        AppClient client(socket, std::getenv("TOVIN_TEST_RELAY_KEY"));
        EXPECT_EQ(client.readAnyLine(), AppClient::kChecked);
        client.send("before\n");
        if (const char* later = std::getenv("TOVIN_TEST_RELAY_LATER")) {
            const fs::path plugin = later;
            ASSERT_TRUE(relayEventually([&] { return fs::exists(plugin.parent_path() / "go"); }));
            ASSERT_NE(::dlopen(plugin.c_str(), RTLD_NOW), nullptr) << ::dlerror();
        } else {
            ASSERT_TRUE(relayEventually(tracedNow));
        }
        client.send("after\n");
        EXPECT_TRUE(client.ended());
        return;
    }
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "attached to" : "a plugin loaded");
        TempDir folder;
        HostBridge bridge(folder / "chrome.sock");
        ASSERT_TRUE(bridge.waitForSocket());
        const fs::path open = folder / "open";
        fs::create_directory(open);
        fs::permissions(open, fs::perms::all);
        const fs::path stranger = open / "libstranger.so";
        fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, stranger);
        std::map<std::string, std::optional<std::string>> environment = {
            {kRelayClientSocket, bridge.socketPath().string()},
            {"TOVIN_TEST_RELAY_KEY", bridge.keyLine()},
            {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        if (traced) {
            environment["TOVIN_TEST_RELAY_TRACED"] = "1";
        } else {
            environment["TOVIN_TEST_RELAY_LATER"] = stranger.string();
        }
        SpawnedProgram client(
            {.arguments =
                 {fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=RelayAppTest.TheAppRunningAnothersCodeOnceTakenIsDropped"},
             .environment = environment});
        EXPECT_EQ(bridge.frame(), "before");
        if (traced) {
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, client.pid(), nullptr, nullptr), 0)
                << std::strerror(errno);
        } else {
            std::ofstream(open / "go") << "";
        }
        EXPECT_EQ(client.wait(), 0) << "the client's output is above";
        // "after" never reached the browser: the next frame there is the next app's.
        bridge.connect();
        const std::string reason =
            traced ? "dropped the app: traced by process " + std::to_string(::getpid())
                   : "dropped the app: it loaded " + stranger.string();
        EXPECT_NE(bridge.log().find(reason), std::string::npos) << bridge.log();
    }
}

// The app as it runs: closed to the account's other programs (not dumpable), it opens to the
// bridge's check only while its link connects (TOVIN_TEST_CLOSED_APP says how it connects: through
// the app's link, or closed all along with the key alone). Taken, it tells the test in
// "linked" beside the socket and makes one request once "go" is there.
constexpr const char* kClosedApp = "TOVIN_TEST_CLOSED_APP";

void actAsClosedApp(const std::string& how, const fs::path& socket) {
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
    if (how == "closed all along") {
        AppClient client(socket, ChromeBridge::keyLine(socket));
        EXPECT_TRUE(client.ended());
        return;
    }
    if (how == "refused") {
        EXPECT_THROW(ChromeBridge::connect(socket), ChromeBridge::Failure);
        return;
    }
    const auto link = ChromeBridge::connect(socket);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "still open after the check";
    std::ofstream(socket.parent_path() / "linked") << ::getpid();
    ASSERT_TRUE(relayEventually([&] { return fs::exists(socket.parent_path() / "go"); }));
    EXPECT_EQ(link->request(Json{{"type", "ping"}}, std::chrono::seconds(30)), R"({"pong":true})");
    // Code it loads itself from then on, which the bridge can no longer see, it checks itself.
    ASSERT_NE(::dlopen(std::getenv("TOVIN_TEST_RELAY_LATER"), RTLD_NOW), nullptr) << ::dlerror();
    EXPECT_THROW(link->request(Json{{"type", "ping"}}, std::chrono::seconds(30)),
                 ChromeBridge::Failure);
    EXPECT_TRUE(link->isClosed());
}

// Another program of the account against the running app, as a script of `program`'s; exit
// status 3 when it was refused.
struct Attack {
    std::string name;
    std::vector<std::string> arguments;  // the app's process id follows
};

// The app's link connects to a bridge that runs as the person's programs do: the bridge checks the
// app while it is open, the app closes at once, and its requests are served. Meanwhile no program
// of the account can write its memory, trace it or attach a debugger. An app that loaded another's
// code before it connected (a preload that hides itself) is refused all the same, and so is one
// that never opens to the check.
TEST(RelayAppTest, TheClosedAppOpensOnlyToTheBridgesCheck) {
    if (const char* how = std::getenv(kClosedApp)) {
        actAsClosedApp(how, std::getenv(kRelayClientSocket));
        return;
    }
    TempDir folder;
    HostBridge bridge({{"TOVIN_BRIDGE_SOCKET", (folder / "chrome.sock").string()}},
                      folder / "chrome.sock", true);
    ASSERT_TRUE(bridge.waitForSocket());
    const auto app = [&](const std::string& how,
                         std::map<std::string, std::optional<std::string>> environment = {}) {
        environment[kClosedApp] = how;
        environment[kRelayClientSocket] = bridge.socketPath().string();
        environment["XDG_RUNTIME_DIR"] = bridge.runtimeFolder().string();
        environment["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        // A preload is set by `env`, past the program that drops root's powers: it would load into
        // that one, and hide itself before the app starts.
        std::vector<std::string> arguments = {"/usr/bin/env"};
        if (const auto preload = environment.find("LD_PRELOAD"); preload != environment.end()) {
            arguments.push_back("LD_PRELOAD=" + preload->second.value_or(""));
            environment.erase(preload);
        }
        arguments.push_back(fs::read_symlink("/proc/self/exe").string());
        arguments.push_back("--gtest_filter=RelayAppTest.TheClosedAppOpensOnlyToTheBridgesCheck");
        return std::make_unique<SpawnedProgram>(
            SpawnedProgram::Options{.arguments = withoutRootsPowers(std::move(arguments)),
                                    .environment = std::move(environment)});
    };

    const fs::path open = folder / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    const fs::path stranger = open / "libstranger.so";
    fs::copy_file(TOVIN_TEST_ENVIRON_REWRITER, stranger);

    auto linked = app("linked", {{"TOVIN_TEST_RELAY_LATER", stranger.string()}});
    const std::optional<std::string> hello = bridge.frame();
    ASSERT_TRUE(hello && hello->find(R"("type":"hello")") != std::string::npos) << *hello;
    bridge.sendFrame(R"({"id":1,"result":{}})");
    ASSERT_TRUE(relayEventually([&] { return fs::exists(folder / "linked"); }));
    const std::string pid = std::to_string(linked->pid());
    std::vector<Attack> attacks = {
        {"its memory opened to write",
         {"/usr/bin/python3", "-c",
          "import sys\n"
          "try:\n"
          "    open('/proc/' + sys.argv[1] + '/mem', 'r+b')\n"
          "except PermissionError:\n"
          "    sys.exit(3)\n"}},
        {"traced",
         {"/usr/bin/python3", "-c",
          "import ctypes, sys\n"
          "libc = ctypes.CDLL(None, use_errno=True)\n"
          "if libc.ptrace(16, int(sys.argv[1]), 0, 0) != 0 and ctypes.get_errno() == 1:\n"
          "    sys.exit(3)\n"}},
    };
    if (fs::exists("/usr/bin/gdb")) {
        attacks.push_back({"a debugger attached",
                           {"/bin/sh", "-c",
                            "/usr/bin/gdb --nx --batch -p \"$0\" 2>&1 | grep -q 'not permitted' "
                            "&& exit 3"}});
    }
    for (Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        attack.arguments.push_back(pid);
        SpawnedProgram attacker({.arguments = withoutRootsPowers(attack.arguments)});
        EXPECT_EQ(attacker.wait(), 3) << "the app was open to it";
    }
    std::ofstream(folder / "go") << "";
    const std::optional<std::string> ping = bridge.frame();
    ASSERT_TRUE(ping && ping->find(R"("type":"ping")") != std::string::npos) << *ping;
    bridge.sendFrame(R"({"id":2,"result":{"pong":true}})");
    EXPECT_EQ(linked->wait(), 0) << "the app's output is above";
    EXPECT_EQ(bridge.log().find("refused"), std::string::npos) << bridge.log();
    EXPECT_EQ(bridge.log().find("dropped"), std::string::npos) << bridge.log();
    // Its second request, after the stranger loaded, never reached the browser: the next news
    // there is that it went.
    EXPECT_EQ(bridge.nextFrameOrNews(), R"({"bridge":"gone"})");

    // The refused: closed all along, and open to the check with another's code in it.
    struct Refused {
        std::string how;
        std::map<std::string, std::optional<std::string>> environment;
        std::string reason;
    };
    for (const Refused& refused : std::vector<Refused>{
             {"closed all along", {}, "refused a client: it keeps what it runs from the bridge"},
             {"refused",
              {{"LD_PRELOAD", stranger.string()}},
              "refused a client: the Tovin app, but it loaded " + stranger.string()}}) {
        SCOPED_TRACE(refused.how);
        EXPECT_EQ(app(refused.how, refused.environment)->wait(), 0) << "the app's output is above";
        EXPECT_NE(bridge.log().find(refused.reason), std::string::npos) << bridge.log();
    }
}

// An app started without a runtime folder writes its key beside the socket; a browser started
// with one still finds it there, and a key that others may read is no key.
TEST(RelayAppTest, TheKeyIsAlsoFoundBesideTheSocket) {
    TempDir folder;
    const fs::path socket = folder / "chrome.sock";
    HostBridge bridge(socket);
    ASSERT_TRUE(bridge.waitForSocket());
    const std::string key(64, 'c');
    writeKeyFile(folder / "chrome.key", key);
    auto app = std::make_unique<AppClient>(socket, "key " + key + "\n");
    app->send("beside\n");
    EXPECT_EQ(bridge.frame(), "beside");
    fs::permissions(folder / "chrome.key", fs::perms::group_read, fs::perm_options::add);
    AppClient shown(socket, "key " + key + "\n");
    EXPECT_TRUE(shown.ended());
}

// A second bridge started by the browser takes the socket path over; when the first one ends
// afterwards, the second one's socket must stay, or the app can no longer reach the browser.
TEST(RelayExitTest, LeavesTheSocketOfALaterBridge) {
    TempDir folder;
    HostBridge first(folder / "chrome.sock");
    first.connect();
    struct stat before {};
    ASSERT_EQ(::lstat(first.socketPath().c_str(), &before), 0);
    HostBridge second(folder / "chrome.sock");
    ASSERT_TRUE(relayEventually([&] {
        struct stat now {};
        return ::lstat(second.socketPath().c_str(), &now) == 0 && now.st_ino != before.st_ino;
    }));

    first.process().closeInput();
    EXPECT_EQ(first.process().wait(), 0);

    ASSERT_TRUE(isSocketFile(second.socketPath()));
    auto app = second.connect();
    second.sendFrame("still reachable");
    EXPECT_EQ(app->readLine(), "still reachable");
}

// The CPU time the process has used, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// Out of descriptors, every accept fails at once: the bridge waits between tries (shedding a
// pending connection when it has a descriptor in reserve) instead of spinning, and takes
// connections again once it can.
TEST(RelayLimitTest, OutOfDescriptorsItDoesNotSpinAndRecovers) {
    TempDir folder;
    HostBridge bridge(folder / "chrome.sock");
    auto first = bridge.connect();
    // Both of the bridge's kinds of thread have run before its descriptors go: the sanitizers
    // check a thread's type the first time it runs, and on Linux that check needs a pipe. A check
    // without one reports a thread that is not there and ends the bridge (on a busy machine, the
    // thread that reads the browser may not have run yet). A line to the browser has gone
    // through a client's thread; this message from it goes through the other.
    bridge.sendFrame("ready");
    EXPECT_EQ(first->readLine(), "ready");
    const pid_t pid = bridge.process().pid();
    rlimit before{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    // Below every descriptor it holds: nothing new can be opened.
    const rlimit none{3, before.rlim_max};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);
    // The accept waiting since before holds its descriptor already: one more client is taken
    // (and refused, its key out of reach), and the accept after it runs out.
    AppClient second(bridge.socketPath(), bridge.keyLine());
    const long ticksBefore = cpuTicks(pid);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_LT(cpuTicks(pid) - ticksBefore, ::sysconf(_SC_CLK_TCK) / 4) << "the accept loop spins";

    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
    // Once the first has closed, a new connection is taken; the loop allows for one shed while
    // the bridge recovers.
    first->close();
    bool relayed = false;
    const auto deadline = std::chrono::steady_clock::now() + kSpawnedPatience;
    while (!relayed && std::chrono::steady_clock::now() < deadline) {
        AppClient app(bridge.socketPath(), bridge.keyLine());
        app.send("back\n");
        // Shed: the connection ends; taken: the bridge answers the key, and the line arrives as
        // a frame.
        if (app.readAnyLine() != AppClient::kChecked) {
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        relayed = bridge.frame() == "back";
    }
    EXPECT_TRUE(relayed);
}

// The socket reaches the person's signed-in browser: even with the file opened to everyone,
// another user's connection is closed at once and replaces nobody.
TEST(RelayPeerTest, RefusesAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    TempDir folder;
    HostBridge bridge(folder / "chrome.sock");
    auto app = bridge.connect();
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(bridge.socketPath().c_str(), 0777), 0);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, bridge.socketPath().c_str(), sizeof address.sun_path - 1);
    const pid_t intruder = ::fork();
    if (intruder == 0) {
        // Only system calls from here: the test process has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(4);
        }
        static const char line[] = "from another user\n";
        ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        // Closed by the bridge: an end, or a reset for the line it never read.
        pollfd closed{fd, POLLIN, 0};
        if (::poll(&closed, 1, 10'000) != 1) {
            ::_exit(5);
        }
        char byte = 0;
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 6);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(intruder, &status, 0), intruder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    app->send("from the app\n");
    EXPECT_EQ(bridge.frame(), "from the app");
    bridge.sendFrame("to the app");
    EXPECT_EQ(app->readLine(), "to the app");
}

// Without TOVIN_BRIDGE_SOCKET the socket sits in the app's data folder, found the app's way.
struct DefaultPathCase {
    std::string name;
    std::optional<std::string> dataHome;  // relative to the temporary home when not absolute
    bool absolute;
};

void PrintTo(const DefaultPathCase& test, std::ostream* os) {
    *os << test.name;
}

class RelayDefaultPathTest : public ::testing::TestWithParam<DefaultPathCase> {};

TEST_P(RelayDefaultPathTest, IsInTheAppsDataFolder) {
    TempDir home;
    std::map<std::string, std::optional<std::string>> environment = {
        {"TOVIN_BRIDGE_SOCKET", std::nullopt},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", std::nullopt},
    };
    if (const auto& dataHome = GetParam().dataHome) {
        environment["XDG_DATA_HOME"] =
            GetParam().absolute ? (home / *dataHome).string() : *dataHome;
    }
    const AppPaths paths =
        AppPaths::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : found->second;
        });
    const fs::path expected = paths.applicationSupport() / "chrome.sock";
    ASSERT_EQ(expected.string().rfind(home.path().string(), 0), 0u) << expected;

    // The browser may start the bridge before the app ever made its data folder.
    HostBridge bridge(environment);
    EXPECT_TRUE(relayEventually([&] { return isSocketFile(expected); })) << expected;
    struct stat folder {};
    ASSERT_EQ(::stat(expected.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayDefaultPathTest,
                         ::testing::Values(DefaultPathCase{"Unset", std::nullopt, false},
                                           DefaultPathCase{"Absolute", "data", true},
                                           DefaultPathCase{"Relative", "data", false},
                                           DefaultPathCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovin::test
