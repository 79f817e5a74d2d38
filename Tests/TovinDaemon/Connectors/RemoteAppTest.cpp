#include "TovinDaemon/Connectors/RemoteApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/LoopbackMcpServer.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

using Answer = test::LoopbackMcpServer::Answer;

Json bodyOf(const test::LoopbackRequest& request) {
    return Json::parse(request.body);
}

// The token source's questions, in order.
struct AskedTokens {
    std::shared_ptr<std::vector<bool>> refreshes = std::make_shared<std::vector<bool>>();
    RemoteApp::TokenSource source(std::string token) const {
        return [refreshes = refreshes, token](bool refresh, std::stop_token) {
            refreshes->push_back(refresh);
            return std::optional<std::string>(token + (refresh ? "-new" : ""));
        };
    }
};

AppError remoteAppErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& error) {
        return error;
    }
    ADD_FAILURE() << "no AppError";
    return AppError::badReply();
}

const HttpClient& connectorClient() {
    static const HttpClient client(RemoteApp::connectorOptions());
    return client;
}

TEST(RemoteApp, ListsToolsFromJsonAndEventStreams) {
    const Json listed = Json::parse(R"([
        {"name": "search", "description": "Searches", "inputSchema": {"type": "object"},
         "annotations": {"readOnlyHint": true}},
        {"description": "nameless"},
        {"name": "plain", "annotations": {"readOnlyHint": "yes"}}
    ])");
    const std::vector<AppToolInfo> expected{
        {"search", "Searches", R"({"type":"object"})", true},
        {"plain", "plain", R"({"type":"object","properties":{}})", false},
    };
    for (const Answer answer : {Answer::json, Answer::events}) {
        SCOPED_TRACE(answer == Answer::json ? "json" : "events");
        test::LoopbackMcpServer server;
        server.answerAs(answer).tools(listed);
        RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
        EXPECT_EQ(app.listTools({}), expected);

        const auto requests = server.requests();
        EXPECT_EQ(server.methods(), (std::vector<std::string>{
                                        "initialize", "notifications/initialized", "tools/list"}));
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(bodyOf(requests[0]),
                  (Json{{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", Json::object()},
                          {"clientInfo", {{"name", "Tovin"}, {"version", "1"}}}}}}));
        EXPECT_EQ(bodyOf(requests[1]),
                  (Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
        EXPECT_EQ(bodyOf(requests[2])["id"], 2);
        for (const auto& request : requests) {
            EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
            EXPECT_EQ(request.headers.value("Accept"), "application/json, text/event-stream");
            EXPECT_EQ(request.headers.value("MCP-Protocol-Version"), "2025-06-18");
            EXPECT_FALSE(request.headers.contains("Authorization"));
            EXPECT_FALSE(request.headers.contains("Mcp-Session-Id"));
        }
    }
}

TEST(RemoteApp, KeepsTheSessionAndOpensANewOneWhenTheServerLostIt) {
    test::LoopbackMcpServer server;
    server.nameSession("s1").toolResult(
        "echo", Json::parse(R"({"content":[{"type":"text","text":"hi"}]})"));
    RemoteApp app(*Url::parse(server.url()), "key", connectorClient());
    EXPECT_EQ(app.call("echo", "{}", {}), "hi");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].headers.contains("Mcp-Session-Id"));
    EXPECT_EQ(requests[1].headers.value("Mcp-Session-Id"), "s1");
    EXPECT_EQ(requests[2].headers.value("Mcp-Session-Id"), "s1");
    EXPECT_EQ(requests[2].headers.value("Authorization"), "Bearer key");

    // close() sends nothing and keeps the session.
    app.close();
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(app.sessionId(), "s1");

    // The server restarts and forgets s1: one new handshake, and the call is sent again.
    server.forgetSession("s2");
    EXPECT_EQ(app.call("echo", "{}", {}), "hi");
    requests = server.requests();
    EXPECT_EQ(server.methods(),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                        "tools/call", "initialize", "notifications/initialized",
                                        "tools/call"}));
    EXPECT_FALSE(requests[4].headers.contains("Mcp-Session-Id"));
    EXPECT_EQ(requests[6].headers.value("Mcp-Session-Id"), "s2");
    EXPECT_EQ(bodyOf(requests[6])["id"], 5);
}

TEST(RemoteApp, RetriesOnceAfterARefusedKey) {
    struct Case {
        std::string name;
        std::vector<int> refusals;
        std::optional<std::string> error;
        std::vector<bool> refreshes;  // of the first request
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"401 then success", {401}, std::nullopt, {false, true}, 4},
        {"two 401s", {401, 401}, "The app refused the key", {false, true}, 2},
        {"403 is not retried", {403}, "The app refused the key", {false}, 1},
        {"500", {500}, "The app answered 500", {false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackMcpServer server;
        for (const int status : c.refusals) {
            server.refuseNext(status);
        }
        AskedTokens asked;
        RemoteApp app(*Url::parse(server.url()), connectorClient(), asked.source("t"));
        if (c.error) {
            const AppError error = remoteAppErrorOf([&] { app.listTools({}); });
            EXPECT_EQ(error.kind(), AppError::Kind::http);
            EXPECT_EQ(std::string(error.what()), *c.error);
        } else {
            EXPECT_NO_THROW(app.listTools({}));
            EXPECT_EQ(server.requests()[1].headers.value("Authorization"), "Bearer t-new");
        }
        EXPECT_EQ(std::vector<bool>(asked.refreshes->begin(),
                                    asked.refreshes->begin() +
                                        std::min(asked.refreshes->size(), c.refreshes.size())),
                  c.refreshes);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST(RemoteApp, AFailedHandshakeRunsAgainWithTheNextId) {
    test::LoopbackMcpServer server;
    server.refuseNext(500);
    RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
    EXPECT_THROW(app.listTools({}), AppError);
    EXPECT_NO_THROW(app.listTools({}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(bodyOf(requests[1])["method"], "initialize");
    EXPECT_EQ(bodyOf(requests[1])["id"], 2);
}

TEST(RemoteApp, ReadsToolResults) {
    const std::string longText(500, 'x');
    struct Case {
        std::string name;
        Json result;
        std::optional<std::string> text;  // none: fails with `failure`
        std::string failure{};
    };
    const std::string image = R"({"type":"image","data":"AAAA","mimeType":"image/png"})";
    Json failing = Json::parse(R"({"isError":true,"content":[{"type":"text"}]})");
    failing["content"][0]["text"] = longText;
    Json separated = Json::parse(R"({"content":[{"type":"text"}]})");
    separated["content"][0]["text"] =
        "a\u2028b\u2029c\x0B"
        "d\x0C"
        "e\u0085f";
    const std::vector<Case> cases{
        {"two texts",
         Json::parse(R"({"content":[{"type":"text","text":"one"},)" + image +
                     R"(,{"type":"text","text":"two"}]})"),
         "one\ntwo"},
        {"structured content",
         Json::parse(R"({"content":[)" + image +
                     R"(],"structuredContent":{"a":1,"b":[true,null]}})"),
         R"({"a":1,"b":[true,null]})"},
        {"only an image", Json::parse(R"({"content":[)" + image + "]}"), ""},
        {"line separators stay inside the text", separated,
         "a\u2028b\u2029c\x0B"
         "d\x0C"
         "e\u0085f"},
        {"an error result", failing, std::nullopt, std::string(300, 'x')},
    };
    for (const Answer answer : {Answer::json, Answer::events}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (answer == Answer::json ? " (json)" : " (events)"));
            test::LoopbackMcpServer server;
            server.answerAs(answer).toolResult("tool", c.result);
            RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
            if (c.text) {
                EXPECT_EQ(app.call("tool", "{}", {}), *c.text);
            } else {
                const AppError error = remoteAppErrorOf([&] { app.call("tool", "{}", {}); });
                EXPECT_EQ(error, AppError::failed(c.failure));
            }
        }
    }
}

TEST(RemoteApp, SendsArgumentsThatReadAndAnEmptyObjectOtherwise) {
    const std::vector<std::pair<std::string, Json>> cases{
        {R"({"q":"lamps"})", {{"q", "lamps"}}}, {"[1,2]", {1, 2}},
        {"not json", Json::object()},           {"42", Json::object()},
        {R"("text")", Json::object()},
    };
    for (const auto& [given, sent] : cases) {
        SCOPED_TRACE(given);
        test::LoopbackMcpServer server;
        server.toolResult("tool", {{"content", Json::array()}});
        RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
        app.call("tool", given, {});
        EXPECT_EQ(bodyOf(server.requests().back())["params"],
                  (Json{{"name", "tool"}, {"arguments", sent}}));
    }
}

TEST(RemoteApp, FailsOnErrorsAndUnreadableAnswers) {
    const auto events = [](std::vector<std::string> pieces) {
        return test::LoopbackReply::events(std::move(pieces));
    };
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string deepResult =
        R"({"jsonrpc":"2.0","id":3,"result":{"structuredContent":{"x":)" + deep + "}}}";
    struct Case {
        std::string name;
        test::LoopbackReply reply;  // to tools/call
        AppError error;
    };
    const std::vector<Case> cases{
        {"an error object",
         test::LoopbackReply::json(
             R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"No such city"}})"),
         AppError::failed("No such city")},
        {"an error without a message",
         test::LoopbackReply::json(R"({"jsonrpc":"2.0","id":2,"error":{"code":-1}})"),
         AppError::failed("tools/call failed")},
        {"a stream that answers another request",
         events({"data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n"}), AppError::badReply()},
        {"a body that is no message", test::LoopbackReply::text("<html>hello</html>"),
         AppError::badReply()},
        // Copying or writing a value this deep would overflow the stack and end the app.
        {"a result nested 100,000 deep", test::LoopbackReply::json(deepResult),
         AppError::badReply()},
        {"an event nested 100,000 deep", events({"data: " + deepResult + "\n\n"}),
         AppError::badReply()},
        {"a body over its cap",
         test::LoopbackReply::json(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":)"
                                   R"("text","text":")" +
                                   std::string(RemoteApp::maxReplyBytes, 'a') + R"("}]}})"),
         AppError::tooLarge()},
        {"an event over its cap",
         events({"data: " + std::string(RemoteApp::maxEventBytes, 'a') + "\n\n"}),
         AppError::tooLarge()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackMcpServer server;
        RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
        app.listTools({});
        server.replyNext(c.reply);
        EXPECT_EQ(remoteAppErrorOf([&] { app.call("tool", "{}", {}); }), c.error);
    }
    // A tool list whose schema nests that deep fails the same way, and the app answers again.
    test::LoopbackMcpServer server;
    RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
    app.listTools({});
    server.replyNext(test::LoopbackReply::json(
        R"({"jsonrpc":"2.0","id":3,"result":{"tools":[{"name":"t","inputSchema":)" + deep +
        "}]}}"));
    EXPECT_EQ(remoteAppErrorOf([&] { app.listTools({}); }), AppError::badReply());
    EXPECT_NO_THROW(app.listTools({}));
}

TEST(RemoteApp, ReturnsAtTheAnswerWhileTheStreamStaysOpen) {
    test::LoopbackMcpServer server;
    RemoteApp app(*Url::parse(server.url()), std::nullopt, connectorClient());
    app.listTools({});
    test::LoopbackReply open = test::LoopbackReply::events(
        {": keep-alive\n\n",
         "event: message\ndata:   {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"content\":[{\"type\":"
         "\"text\",\"text\":\"done\"}]}}\n\n"});
    open.ending = test::LoopbackReply::Ending::stall;
    server.replyNext(open);
    EXPECT_EQ(app.call("tool", "{}", {}), "done");
}

// A server that sends one byte a second is never idle long enough to be given up on; the
// exchange's overall limit ends the call with the client's time-out, which names the limit.
TEST(RemoteApp, ATrickleEndsAtTheOverallLimit) {
    test::LoopbackMcpServer server;
    HttpClient::Options options = RemoteApp::connectorOptions();
    EXPECT_EQ(options.totalTimeout, CallLimits::remoteApp);
    options.totalTimeout = std::chrono::seconds(2);
    const HttpClient client(std::move(options));
    RemoteApp app(*Url::parse(server.url()), std::nullopt, client);
    app.listTools({});
    test::LoopbackReply trickle =
        test::LoopbackReply::trickle(std::string(120, ' '), 1, std::chrono::seconds(1));
    trickle.contentType = "application/json";
    server.replyNext(trickle);
    try {
        app.call("tool", "{}", {});
        ADD_FAILURE() << "the call ended normally";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
        EXPECT_EQ(error.timeout(), HttpError::Timeout::total);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("took longer than 2 seconds"));
    }
}

TEST(RemoteApp, FindsTheAnswerInABody) {
    const std::string other = R"({"jsonrpc":"2.0","id":9,"result":{"a":1}})";
    EXPECT_EQ(RemoteApp::message(other, 2), Json::parse(other));
    EXPECT_EQ(RemoteApp::message("data:  \t" + other + " \r\n", 9), Json::parse(other));
    EXPECT_EQ(RemoteApp::message("Data: " + other + "\n", 9), std::nullopt);
    EXPECT_EQ(RemoteApp::message("event: x\ndata: [1]\r\ndata: " + other + "\n\n", 9),
              Json::parse(other));
    EXPECT_EQ(RemoteApp::message("data: " + other + "\n", 8), std::nullopt);
}

}  // namespace
}  // namespace tovin
