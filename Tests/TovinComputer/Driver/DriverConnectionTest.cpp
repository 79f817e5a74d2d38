#include "TovinComputer/Driver/DriverConnection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/Deadline.h"
#include "Support/FakeMcpServer.h"
#include "Support/TempDir.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

std::shared_ptr<DriverConnection> startServer(std::vector<std::string> arguments = {},
                                              std::map<std::string, std::string> environment = {}) {
    auto connection = DriverConnection::launch(test::fakeMcpServerPath(), arguments, environment);
    connection->start(Deadline().token());
    return connection;
}

template <class F>
DriverError driverErrorOf(F&& action) {
    try {
        action();
    } catch (const DriverError& error) {
        return error;
    }
    ADD_FAILURE() << "no DriverError";
    return DriverError::failed("none");
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct ConnectionCase {
    const char* name;
    std::vector<std::string> serverArguments;
    std::function<void(DriverConnection&, std::stop_token)> check;
};

TEST(DriverConnectionTest, TalksMcpToTheServer) {
    const ConnectionCase cases[] = {
        {"ids start at 1 with the handshake and are never reused, even after failures",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_THROW(c.call("fail", "{}", stop), DriverError);
             const Json seen = c.call("seen", "{}", stop).object();
             EXPECT_EQ(seen["ids"], Json::parse("[1,2,3]"));
         }},
        {"a reply under the id written as a string matches nothing",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(c.call("stringFirst", "{}", stop).text, "right");
         }},
        {"notifications, log text, unknown ids and lines without result or error are ignored",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(c.call("noisy", "{}", stop).text, "right");
         }},
        {"a server request under a waiting id is answered and never ends the call",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             const Json answers = c.call("ping", "{}", stop).object()["answers"];
             ASSERT_EQ(answers.size(), 2u);
             const Json id = answers[0]["id"];
             EXPECT_EQ(answers[0],
                       Json({{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}}));
             EXPECT_EQ(answers[1]["id"], id);
             EXPECT_EQ(answers[1]["error"]["code"], -32601);
         }},
        {"arguments that are not an object or array are sent as {}",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             for (std::string_view text : {"", "5", "\"x\"", "{not json"}) {
                 EXPECT_EQ(c.call("echo", text, stop).object()["arguments"], Json::object())
                     << text;
             }
             EXPECT_EQ(c.call("echo", "[1,2]", stop).object()["arguments"], Json::parse("[1,2]"));
             const DriverReply reply = c.call("echo", R"({"a":"é"})", stop);
             EXPECT_EQ(reply.object()["arguments"], Json({{"a", "é"}}));
             EXPECT_EQ(reply.text, R"({"a":"é"})");
         }},
        {"a tool error comes back; bad images are skipped; no structured content gives {}",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             const DriverReply reply = c.call("odd", "{}", stop);
             EXPECT_TRUE(reply.isError);
             EXPECT_EQ(reply.text, "first\nsecond");
             EXPECT_EQ(reply.images, (std::vector<Bytes>{bytesOf("hi"), bytesOf("bye")}));
             EXPECT_EQ(reply.structured, "{}");
             EXPECT_EQ(reply.object(), Json::object());
         }},
        {"odd result shapes",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             const DriverReply array = c.call("structuredArray", "{}", stop);
             EXPECT_EQ(array.structured, "[1,2]");
             EXPECT_EQ(array.object(), Json::object());
             const DriverReply text = c.call("structuredText", "{}", stop);
             EXPECT_EQ(text, DriverReply{});
             EXPECT_EQ(c.call("scalarResult", "{}", stop), DriverReply{});
             EXPECT_EQ(c.call("errorNotObject", "{}", stop).text, "kept");
         }},
        {"error replies fail with their message, or the tool's name",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(driverErrorOf([&] { c.call("fail", "{}", stop); }),
                       DriverError::failed("boom"));
             EXPECT_EQ(driverErrorOf([&] { c.call("failQuietly", "{}", stop); }),
                       DriverError::failed("failQuietly failed"));
         }},
        {"the tool list fills in what a tool leaves out",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             const std::vector<DriverTool> expected = {
                 {"full", "A full tool",
                  R"({"properties":{"a":{"type":"string"}},"type":"object"})", true},
                 {"bare", "bare", R"({"type":"object","properties":{}})", false},
                 {"hinted", "hinted", R"({"type":"object","properties":{}})", false},
             };
             EXPECT_EQ(c.listTools(stop), expected);
         }},
        {"a tool list without tools is a bad tool list",
         {"--bad-list"},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(driverErrorOf([&] { c.listTools(stop); }),
                       DriverError::failed("bad tool list"));
         }},
        {"an error answer to the handshake still starts",
         {"--init-error"},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(c.call("echo", "{}", stop).object()["arguments"], Json::object());
         }},
        {"close twice is one close; later requests fail at once",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             c.close();
             c.close();
             const DriverError error = driverErrorOf([&] { c.call("echo", "{}", stop); });
             EXPECT_EQ(error, DriverError::closed());
             EXPECT_STREQ(error.what(), "The assistant’s helper stopped");
             EXPECT_EQ(driverErrorOf([&] { c.listTools(stop); }), DriverError::closed());
         }},
        {"a child that exits fails the waiting call and every later one",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(driverErrorOf([&] { c.call("die", "{}", stop); }), DriverError::closed());
             EXPECT_EQ(driverErrorOf([&] { c.call("echo", "{}", stop); }), DriverError::closed());
         }},
        {"a reply nested too deep fails as a bad reply",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(driverErrorOf([&] { c.call("deep", "{}", stop); }),
                       DriverError::failed("bad reply"));
             EXPECT_EQ(c.call("echo", "[1]", stop).object()["arguments"], Json::parse("[1]"));
         }},
        {"a line over 64 MiB closes the connection",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             EXPECT_EQ(driverErrorOf([&] { c.call("huge", "{}", stop); }), DriverError::closed());
         }},
        {"a pending call is failed by close from another thread",
         {},
         [](DriverConnection& c, std::stop_token stop) {
             std::jthread closer([&] { c.close(); });
             EXPECT_EQ(driverErrorOf([&] { c.call("silence", "{}", stop); }),
                       DriverError::closed());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deadline deadline;
        auto connection = startServer(c.serverArguments);
        c.check(*connection, deadline.token());
    }
}

TEST(DriverConnectionTest, StartAndLaunchFailures) {
    test::TempDir folder;
    std::ofstream(folder / "plain") << "#!/bin/sh\n";
    for (const auto& path : {folder / "missing", folder / "plain", folder.path()}) {
        EXPECT_EQ(driverErrorOf([&] { DriverConnection::launch(path, {}, {}); }),
                  DriverError::notInstalled())
            << path;
    }
    auto early = DriverConnection::launch(test::fakeMcpServerPath(), {"--exit-at-once"}, {});
    EXPECT_EQ(driverErrorOf([&] { early->start(Deadline().token()); }), DriverError::closed());
}

TEST(DriverConnectionTest, EnvironmentIsTheAppsOrMergedOverIt) {
    Deadline deadline;
    const ChildProcess::Environment own = currentEnvironment();
    const Json inherited = startServer()->call("env", "{}", deadline.token()).object();
    EXPECT_EQ(inherited, Json(own));

    const Json merged = startServer({}, {{"PATH", "/only/here"}, {"TOVIN_EXTRA", "1"}})
                            ->call("env", "{}", deadline.token())
                            .object();
    ChildProcess::Environment expected = own;
    expected["PATH"] = "/only/here";
    expected["TOVIN_EXTRA"] = "1";
    EXPECT_EQ(merged, Json(expected));
}

TEST(DriverConnectionTest, OverlappingCallsFromManyThreadsAreAllMatched) {
    Deadline deadline;
    auto connection = startServer({"--hold", "4"});
    std::atomic<int> matched = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int n = t; n < 50; n += 8) {
                const std::string arguments = DriverConnection::arguments({{"n", n}});
                const Json echoed =
                    connection->call("echo", arguments, deadline.token()).object()["arguments"];
                if (echoed == Json({{"n", n}})) {
                    ++matched;
                }
            }
        });
    }
    threads.clear();
    EXPECT_EQ(matched, 50);
}

TEST(DriverConnectionTest, WritingToAChildThatStoppedReadingFailsAndTheAppLives) {
    Deadline deadline;
    auto connection = DriverConnection::launch(test::fakeMcpServerPath(), {"--close-input"}, {});
    // The server closed its input before it answered "initialize" but still runs: the writes
    // themselves fail, and the connection stays open for the next try.
    EXPECT_THROW(connection->start(deadline.token()), ProcessError);
    EXPECT_THROW(connection->call("echo", "{}", deadline.token()), ProcessError);
}

TEST(DriverConnectionTest, AStopThrowsCancelledAndLeavesTheConnectionUsable) {
    Deadline deadline;
    auto connection = startServer();
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_THROW(connection->call("silence", "{}", stop.get_token()), Cancelled);
    EXPECT_EQ(connection->call("echo", "[7]", deadline.token()).object()["arguments"],
              Json::parse("[7]"));
}

TEST(DriverConnectionTest, ArgumentsAreJsonTextOrAnEmptyObject) {
    EXPECT_EQ(DriverConnection::arguments({{"a", "x"}, {"b", 2}}), R"({"a":"x","b":2})");
    EXPECT_EQ(DriverConnection::arguments({{"a", std::nan("")}}), "{}");
}

}  // namespace
}  // namespace tovin
