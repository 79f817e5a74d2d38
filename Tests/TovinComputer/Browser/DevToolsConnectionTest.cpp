#include "TovinComputer/Browser/DevToolsConnection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/FakeDevToolsServer.h"
#include "Support/TempDir.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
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

TEST(DevToolsEndpointTest, FindsTheEndpointInThePortFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> endpoint;
    };
    const std::string address = "ws://127.0.0.1:9222/devtools/browser/ab-12";
    const Case cases[] = {
        {"plain", "9222\n/devtools/browser/ab-12\n", address},
        {"blank lines", "\n\n9222\n\n \n/devtools/browser/ab-12\n\n", address},
        {"spaces and tabs", " \t9222 \t\n\t/devtools/browser/ab-12  ", address},
        {"a plus sign", "+9222\n/devtools/browser/ab-12", address},
        {"lines after the second", "9222\n/devtools/browser/ab-12\nmore\n", address},
        {"one line", "9222\n", std::nullopt},
        {"no /devtools/", "9222\n/json/version\n", std::nullopt},
        {"no number", "92a2\n/devtools/browser/ab-12\n", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir profile;
        if (c.file) {
            std::ofstream(profile / "DevToolsActivePort") << *c.file;
        }
        EXPECT_EQ(DevToolsConnection::endpoint(profile.path()), c.endpoint) << c.name;
    }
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
        if (method == "Binary") {
            return {{reply(id, {{"b", 2}}), true}};
        }
        if (method == "Noisy") {
            return {{R"({"method":"Page.loadEventFired","params":{}})"},
                    {"not json"},
                    {reply(987654, {{"other", true}})},
                    {reply(id, {{"c", 3}})}};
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
    EXPECT_EQ(call("Binary"), R"({"b":2})");
    EXPECT_EQ(call("Noisy"), R"({"c":3})");
    EXPECT_EQ(failureOf([&] { call("Deep"); }), Failure::failed("bad reply"));
    EXPECT_TRUE(connection_->isOpen(std::nullopt));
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

TEST(DevToolsConnectionStartTest, AnEndpointThatDoesNotAnswerIsClosed) {
    ManualClock clock;
    auto connection = DevToolsConnection::make("ws://127.0.0.1:1/devtools/browser/x", clock);
    EXPECT_EQ(failureOf([&] { connection->start(); }), Failure::closed());
    EXPECT_TRUE(connection->isClosed());
}

}  // namespace
}  // namespace tovin
