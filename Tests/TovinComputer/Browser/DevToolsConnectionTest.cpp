#include "TovinComputer/Browser/DevToolsConnection.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/FakeDevToolsServer.h"
#include "Support/TempDir.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Process/ProcessError.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Failure = DevToolsConnection::Failure;
using Message = test::FakeDevToolsServer::Message;

std::string reply(const Json& id, const Json& result) {
    return Json{{"id", id}, {"result", result}}.dump();
}

template <class F>
Failure failureOf(F&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure::failed("none");
}

class DevToolsConnectionTest : public ::testing::Test {
  protected:
    DevToolsConnectionTest() : connection_(DevToolsConnection::make(server_.endpoint(), clock_)) {
        connection_->start();
    }

    Json receivedAt(std::size_t i) { return Json::parse(server_.received().at(i)); }

    test::FakeDevToolsServer server_;
    ManualClock clock_;
    std::shared_ptr<DevToolsConnection> connection_;
};

TEST_F(DevToolsConnectionTest, SendsCommandsWithIdsFromOneAndSessionsOnlyWhenGiven) {
    EXPECT_EQ(connection_->call("Target.getTargets", "{}", std::nullopt, 15s, {}), "{}");
    EXPECT_EQ(connection_->call("Page.navigate", "not json", "S-1", 15s, {}), "{}");
    EXPECT_EQ(receivedAt(0),
              Json({{"id", 1}, {"method", "Target.getTargets"}, {"params", Json::object()}}));
    EXPECT_EQ(receivedAt(1), Json({{"id", 2},
                                   {"method", "Page.navigate"},
                                   {"params", Json::object()},
                                   {"sessionId", "S-1"}}));
}

TEST_F(DevToolsConnectionTest, ReadsEveryReplyShape) {
    server_.script([](const Json& command) -> std::vector<Message> {
        const Json id = command["id"];
        const std::string method = command["method"];
        if (method == "Err") {
            return {
                {Json{{"id", id}, {"error", {{"code", -32000}, {"message", "No node"}}}}.dump()}};
        }
        if (method == "ErrWithoutText") {
            return {{Json{{"id", id}, {"error", {{"code", 1}}}}.dump()}};
        }
        if (method == "TextError") {
            return {{Json{{"id", id}, {"error", "text"}, {"result", {{"a", 1}}}}.dump()}};
        }
        if (method == "NoResult") {
            return {{Json{{"id", id}}.dump()}};
        }
        if (method == "Noisy") {
            return {{R"({"method":"Page.loadEventFired","params":{}})"},
                    {"not json"},
                    {reply(987654, {{"other", true}})},
                    {reply(id, {{"c", 3}})}};
        }
        if (method == "Cut") {
            return {{R"({"id":)" + id.dump() + R"(,"result":{"value")"}};
        }
        if (method == "Deep") {
            return {{R"({"id":)" + id.dump() + R"(,"result":{"value":)" + std::string(100000, '[') +
                     std::string(100000, ']') + "}}"}};
        }
        return {{reply(id, Json::object())}};
    });
    const auto call = [&](const char* method) {
        return connection_->call(method, "{}", std::nullopt, 15s, {});
    };
    EXPECT_EQ(failureOf([&] { call("Err"); }), Failure::failed("No node"));
    EXPECT_EQ(failureOf([&] { call("ErrWithoutText"); }), Failure::failed("DevTools error"));
    EXPECT_EQ(call("TextError"), R"({"a":1})");
    EXPECT_EQ(call("NoResult"), "{}");
    EXPECT_EQ(call("Noisy"), R"({"c":3})");
    EXPECT_EQ(failureOf([&] { call("Deep"); }), Failure::failed("bad reply"));
    EXPECT_EQ(failureOf([&] { call("Cut"); }), Failure::failed("bad reply"));
    EXPECT_TRUE(connection_->isOpen(std::nullopt));
}

// Commands sent in order are all out before the first answer is waited for: this browser answers
// the first only once the second came, and the answers come back each to its own command.
TEST_F(DevToolsConnectionTest, CommandsInOrderGoOutTogether) {
    server_.script([](const Json& command) -> std::vector<Message> {
        if (command["id"] == 1) {
            return {};
        }
        return {{reply(command["id"], {{"n", 2}})}, {reply(1, {{"n", 1}})}};
    });
    const std::vector<std::string> results =
        connection_->callInOrder({{"Input.dispatchMouseEvent", R"({"type":"mousePressed"})"},
                                  {"Input.dispatchMouseEvent", R"({"type":"mouseReleased"})"}},
                                 "S", 15s, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(Json::parse(results[0]), Json({{"n", 1}}));
    EXPECT_EQ(Json::parse(results[1]), Json({{"n", 2}}));
    EXPECT_EQ(receivedAt(0)["params"], Json({{"type", "mousePressed"}}));
    EXPECT_EQ(receivedAt(1)["params"], Json({{"type", "mouseReleased"}}));
}

TEST_F(DevToolsConnectionTest, ATimedOutCommandIgnoresItsLateReply) {
    Json slowID;
    server_.script([&](const Json& command) -> std::vector<Message> {
        if (command["method"] == "Slow") {
            slowID = command["id"];
            return {};
        }
        return {{reply(slowID, {{"late", true}})}, {reply(command["id"], {{"next", true}})}};
    });
    Failure failure = Failure::closed();
    std::thread slow([&] {
        failure = failureOf([&] { connection_->call("Slow", "{}", std::nullopt, 10s, {}); });
    });
    server_.waitForReceived(1);
    clock_.advance(10s);
    slow.join();
    EXPECT_EQ(failure, Failure::timedOut("Slow"));
    EXPECT_EQ(connection_->call("Next", "{}", std::nullopt, 10s, {}), R"({"next":true})");
}

TEST_F(DevToolsConnectionTest, ClosingFailsEveryWaitingCommandAndEveryLaterOne) {
    server_.script([](const Json&) { return std::vector<Message>{}; });
    std::vector<Failure> failures(3, Failure::failed("none"));
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            failures[i] = failureOf([&] { connection_->call("Hang", "{}", "S", 15s, {}); });
        });
    }
    server_.waitForReceived(3);
    connection_->close("another session");
    connection_->close();
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(failures, std::vector<Failure>(3, Failure::closed()));
    EXPECT_EQ(failureOf([&] { connection_->call("Later", "{}", std::nullopt, 15s, {}); }),
              Failure::closed());
    EXPECT_FALSE(connection_->isOpen("S"));
    EXPECT_FALSE(connection_->isOpen(std::nullopt));
}

TEST_F(DevToolsConnectionTest, AStopThrowsCancelled) {
    server_.script([](const Json&) { return std::vector<Message>{}; });
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_THROW(connection_->call("Hang", "{}", std::nullopt, 15s, stop.get_token()), Cancelled);
}

TEST(DevToolsConnectionStartTest, ASocketThatDoesNotAnswerIsClosed) {
    ManualClock clock;
    test::TempDir folder;
    auto connection = DevToolsConnection::make((folder / "nobody").string(), clock);
    EXPECT_EQ(failureOf([&] { connection->start(); }), Failure::closed());
    EXPECT_TRUE(connection->isClosed());
}

// A browser at the other end of a DevTools pipe: answers each command with its method and
// parameters, a session for an attach, and an event before every reply.
class PipeBrowser {
  public:
    PipeBrowser() {
        auto [commandsRead, commandsWrite] = makePipe();
        auto [repliesRead, repliesWrite] = makePipe();
        commands_ = std::move(commandsRead);
        replies_ = std::move(repliesWrite);
        ours_ = DevToolsConnection::overPipe(std::move(repliesRead), std::move(commandsWrite));
        ours_->start();
        thread_ = std::thread([this] { serve(); });
    }
    ~PipeBrowser() {
        ours_->close();
        thread_.join();
    }

    DevToolsConnection& connection() { return *ours_; }
    std::vector<Json> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits until a command with `method` arrived (or 20 s passed).
    bool waitFor(const std::string& method) {
        for (int i = 0; i < 2000; ++i) {
            for (const Json& command : received()) {
                if (command.value("method", "") == method) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

  private:
    void serve() {
        try {
            answer();
        } catch (const ProcessError&) {
            // The connection closed while replies were still being written: this end is done.
        }
    }

    void answer() {
        std::string partial;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(commands_.get(), chunk, sizeof chunk);
            if (got <= 0) {
                return;
            }
            partial.append(chunk, static_cast<std::size_t>(got));
            for (auto end = partial.find('\0'); end != std::string::npos;
                 end = partial.find('\0')) {
                const Json command = Json::parse(partial.substr(0, end));
                partial.erase(0, end + 1);
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(command);
                }
                Json result = {{"method", command["method"]},
                               {"params", command.value("params", Json::object())}};
                if (command["method"] == "Target.attachToTarget") {
                    result = {{"sessionId", "SESSION-" + command["id"].dump()}};
                }
                if (command["method"] == "Page.close") {
                    // Its page goes: the session detaches, and the command is never answered.
                    const std::string detached =
                        Json{{"method", "Target.detachedFromTarget"},
                             {"params", {{"sessionId", command["sessionId"]}, {"targetId", "T"}}}}
                            .dump();
                    writeAll(replies_.get(), detached + '\0');
                    continue;
                }
                Json heard =
                    command["method"] == "Download"
                        ? Json{{"method", "Browser.downloadProgress"},
                               {"params", {{"guid", "G"}, {"state", "canceled"}}}}
                        : Json{{"method", "Page.loadEventFired"}, {"params", Json::object()}};
                // A command on a page session brings that session's event.
                if (command.contains("sessionId")) {
                    heard["sessionId"] = command["sessionId"];
                }
                const std::string event = heard.dump();
                const std::string answer = Json{{"id", command["id"]}, {"result", result}}.dump();
                writeAll(replies_.get(), event + '\0' + answer + '\0');
            }
        }
    }

    UniqueFd commands_;
    UniqueFd replies_;
    std::shared_ptr<DevToolsConnection> ours_;
    std::mutex mutex_;
    std::vector<Json> received_;
    std::thread thread_;
};

TEST(DevToolsRelayTest, PassesEachClientsCommandsOnUnderItsOwnIds) {
    PipeBrowser browser;
    test::TempDir folder;
    // Deeper than a socket address holds, as a profile folder in a long home may be.
    const fs::path deep = folder / std::string(60, 'p') / std::string(60, 'q');
    fs::create_directories(deep);
    const fs::path socket = deep / "DevToolsRelay";
    browser.connection().relay(socket);
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);

    auto first = DevToolsConnection::make(socket.string());
    auto second = DevToolsConnection::make(socket.string());
    first->start();
    second->start();
    // The browser's own link and both clients number their commands from 1.
    EXPECT_EQ(Json::parse(browser.connection().call("Own", "{}", std::nullopt, 15s, {})),
              Json({{"method", "Own"}, {"params", Json::object()}}));
    EXPECT_EQ(Json::parse(first->call("First", R"({"a":1})", "S", 15s, {})),
              Json({{"method", "First"}, {"params", {{"a", 1}}}}));
    EXPECT_EQ(Json::parse(second->call("Second", R"({"b":2})", std::nullopt, 15s, {})),
              Json({{"method", "Second"}, {"params", {{"b", 2}}}}));
    const std::vector<Json> seen = browser.received();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["id"], 1);
    EXPECT_EQ(seen[1],
              Json({{"id", 2}, {"method", "First"}, {"params", {{"a", 1}}}, {"sessionId", "S"}}));
    EXPECT_EQ(seen[2]["id"], 3);

    // What a client attached is let go when it goes; the other client goes on.
    EXPECT_EQ(Json::parse(first->call("Target.attachToTarget", R"({"targetId":"T"})", std::nullopt,
                                      15s, {})),
              Json({{"sessionId", "SESSION-4"}}));
    first->close();
    ASSERT_TRUE(browser.waitFor("Target.detachFromTarget"));
    EXPECT_EQ(browser.received().back()["params"], Json({{"sessionId", "SESSION-4"}}));
    EXPECT_NO_THROW(second->call("Still", "{}", std::nullopt, 15s, {}));

    // With the pipe closed, the relay ends: its clients are closed and its socket is gone.
    browser.connection().close();
    EXPECT_EQ(failureOf([&] { second->call("Later", "{}", std::nullopt, 15s, {}); }),
              Failure::closed());
    for (int i = 0; i < 200 && fs::exists(socket); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(fs::exists(socket));
}

// Events reach the listener of the connection that gets them; of the browser's events, its
// download events also reach every relay client, so that whoever set the download behaviour
// through the relay hears what became of a download.
TEST(DevToolsRelayTest, PassesTheBrowsersDownloadEventsToEveryClient) {
    struct Heard {
        std::mutex mutex;
        std::vector<std::string> methods;
        std::vector<std::string> taken() {
            std::lock_guard lock(mutex);
            return methods;
        }
    };
    // Declared before the browser, so that a late event never finds them gone.
    Heard own;
    Heard client;
    PipeBrowser browser;
    test::TempDir folder;
    const fs::path socket = folder / "DevToolsRelay";
    browser.connection().relay(socket);
    browser.connection().listen([&](const std::string& method, const Json&) {
        std::lock_guard lock(own.mutex);
        own.methods.push_back(method);
    });
    auto relayed = DevToolsConnection::make(socket.string());
    relayed->start();
    relayed->listen([&](const std::string& method, const Json& params) {
        std::lock_guard lock(client.mutex);
        client.methods.push_back(method + " " + params.value("state", ""));
    });
    relayed->call("Other", "{}", std::nullopt, 15s, {});
    relayed->call("Download", "{}", std::nullopt, 15s, {});
    // One more round trip: what came before its reply has been handed over.
    relayed->call("Other", "{}", std::nullopt, 15s, {});
    EXPECT_EQ(own.taken(),
              (std::vector<std::string>{"Page.loadEventFired", "Browser.downloadProgress",
                                        "Page.loadEventFired"}));
    EXPECT_EQ(client.taken(), (std::vector<std::string>{"Browser.downloadProgress canceled"}));
}

// The events of a page session go, with the session, to the listener of the connection that gets
// them and to the relay client that attached that session, no other; and a command posted from a
// listener goes out without its answer waited for.
TEST(DevToolsRelayTest, PassesASessionsEventsToTheClientThatAttachedIt) {
    // What the listeners write into outlives the browser: a client going detaches its session,
    // and the browser's answer to that still reaches its own listener while the test ends.
    std::mutex mutex;
    std::vector<std::string> own;
    std::vector<std::string> first;
    std::vector<std::string> second;
    PipeBrowser browser;
    test::TempDir folder;
    const fs::path socket = folder / "DevToolsRelay";
    browser.connection().relay(socket);
    const auto into = [&](std::vector<std::string>& heard) {
        // The list by address: a reference parameter caught by reference would outlive its call.
        return [&mutex, list = &heard](const std::string& method, const Json&,
                                       const std::string& session) {
            std::lock_guard lock(mutex);
            list->push_back(method + " " + session);
        };
    };
    browser.connection().listen(into(own));
    auto attaching = DevToolsConnection::make(socket.string());
    auto other = DevToolsConnection::make(socket.string());
    attaching->start();
    other->start();
    attaching->listen(into(first));
    other->listen(into(second));
    const std::string session = Json::parse(attaching->call(
        "Target.attachToTarget", R"({"targetId":"T"})", std::nullopt, 15s, {}))["sessionId"];
    attaching->call("Page.enable", "{}", session, 15s, {});
    other->call("Other", "{}", std::nullopt, 15s, {});
    attaching->call("Other", "{}", std::nullopt, 15s, {});
    const auto taken = [&](const std::vector<std::string>& heard) {
        std::lock_guard lock(mutex);
        return std::count(heard.begin(), heard.end(), "Page.loadEventFired " + session);
    };
    EXPECT_EQ(taken(own), 1);
    EXPECT_EQ(taken(first), 1);
    EXPECT_EQ(taken(second), 0);

    browser.connection().post("Page.handleJavaScriptDialog", Json{{"accept", false}}, session);
    ASSERT_TRUE(browser.waitFor("Page.handleJavaScriptDialog"));
    EXPECT_EQ(browser.received().back(), Json({{"id", browser.received().back()["id"]},
                                               {"method", "Page.handleJavaScriptDialog"},
                                               {"params", {{"accept", false}}},
                                               {"sessionId", session}}));
}

// Replies still being written to a client that reads none of them: neither the client going nor
// the relay ending meanwhile may touch the message being written.
// A page closed under its session: the browser drops the session's waiting commands without an
// answer and says the session detached. Its commands fail then, for the browser's own link and a
// relay client alike, with the words a gone session is told apart by; other sessions go on.
TEST(DevToolsRelayTest, ADetachedSessionsCommandsFailAtOnce) {
    PipeBrowser browser;
    test::TempDir folder;
    const fs::path socket = folder / "DevToolsRelay";
    browser.connection().relay(socket);
    auto client = DevToolsConnection::make(socket.string());
    client->start();
    const Failure gone = Failure::failed("No session with given id: its target detached");
    // No clock moves: without the detachment these would wait for ever.
    EXPECT_EQ(failureOf([&] { browser.connection().call("Page.close", "{}", "A", 1h, {}); }), gone);
    EXPECT_EQ(failureOf([&] { client->call("Page.close", "{}", "B", 1h, {}); }), gone);
    EXPECT_NO_THROW(browser.connection().call("Still", "{}", "C", 15s, {}));
    EXPECT_NO_THROW(client->call("Still", "{}", "C", 15s, {}));
}

TEST(DevToolsRelayTest, EndsCleanlyWhileRepliesAreStillBeingWritten) {
    PipeBrowser browser;
    test::TempDir folder;
    const fs::path socket = folder / "DevToolsRelay";
    browser.connection().relay(socket);
    const auto stalledClient = [&] {
        UniqueFd raw(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(raw.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string big(1 << 20, 'x');
        const std::size_t before = browser.received().size();
        for (int id = 1; id <= 4; ++id) {
            writeAll(
                raw.get(),
                Json{{"id", id}, {"method", "Big"}, {"params", {{"text", big}}}}.dump() + '\0');
        }
        for (int i = 0; i < 2000 && browser.received().size() < before + 4; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(browser.received().size(), before + 4);
        std::this_thread::sleep_for(200ms);  // the replies fill the socket; the rest wait
        return raw;
    };

    stalledClient();  // and gone
    auto after = DevToolsConnection::make(socket.string());
    after->start();
    EXPECT_EQ(Json::parse(after->call("Still", "{}", std::nullopt, 15s, {})),
              Json({{"method", "Still"}, {"params", Json::object()}}));

    const UniqueFd stalled = stalledClient();
    browser.connection().close();
    for (int i = 0; i < 200 && fs::exists(socket); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(fs::exists(socket));
}

TEST(DevToolsRelayTest, RefusesAClientOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    PipeBrowser browser;
    test::TempDir folder;
    const fs::path socket = folder / "DevToolsRelay";
    browser.connection().relay(socket);
    // Only the peer check stands in the way: the folder and the socket are opened to everyone.
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(socket, fs::perms::all);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
    const std::string command = std::string(R"({"id":1,"method":"Stolen","params":{}})") + '\0';

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2: could not even try; 1: the browser answered; 0: refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(2);
        }
        (void)::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        pollfd polled{fd, POLLIN, 0};
        char byte = 0;
        const bool answered = ::poll(&polled, 1, 3000) > 0 && ::recv(fd, &byte, 1, 0) > 0;
        ::_exit(answered ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const Json& seen : browser.received()) {
        EXPECT_NE(seen.value("method", ""), "Stolen");
    }
    // This user's own client still gets through.
    auto own = DevToolsConnection::make(socket.string());
    own->start();
    EXPECT_NO_THROW(own->call("Own", "{}", std::nullopt, 15s, {}));
}

}  // namespace
}  // namespace tovin
