#include "TovinDaemon/Connectors/LoopbackCallback.h"

#include <gtest/gtest.h>

#include <future>

#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using Parameters = LoopbackCallback::Parameters;

TEST(LoopbackCallback, AnswersEachRequest) {
    struct Case {
        std::string request;
        std::optional<std::string> statusLine;  // none: no reply at all
        std::string body;
        std::optional<Parameters> callback;
    };
    const std::string connected = "Tovin is connected. You can close this tab.";
    const std::vector<Case> cases{
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200 OK",
         connected, Parameters{{"code", "abc"}, {"state", "xyz"}}},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "404 Not Found", "Not found", std::nullopt},
        {"GET /callback?code=abc&state=other HTTP/1.1\r\n\r\n", "400 Bad Request",
         "This sign-in link is not the one Tovin opened.", std::nullopt},
        {"GET /callback?code=abc HTTP/1.1\r\n\r\n", "400 Bad Request",
         "This sign-in link is not the one Tovin opened.", std::nullopt},
        {"GET /callback?error=access_denied&state=xyz HTTP/1.1\r\n\r\n", "200 OK",
         "The sign-in didn't finish. You can close this tab.",
         Parameters{{"error", "access_denied"}, {"state", "xyz"}}},
        {"\r\n\r\n", std::nullopt, "", std::nullopt},
        {"", std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto handled = LoopbackCallback::handle(c.request, "xyz");
        ASSERT_EQ(handled.has_value(), c.statusLine.has_value());
        if (!handled) {
            continue;
        }
        EXPECT_EQ(handled->reply, "HTTP/1.1 " + *c.statusLine +
                                      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
                                      "close\r\nContent-Length: " +
                                      std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
        EXPECT_EQ(handled->callback, c.callback);
    }
    EXPECT_EQ(connected.size(), 43u);
}

TEST(LoopbackCallback, ReadsQueryParameters) {
    EXPECT_EQ(LoopbackCallback::parameters("/callback"), Parameters{});
    EXPECT_EQ(LoopbackCallback::parameters("/callback?a=1&a=2&flag&empty=&plus=a+b&sp=a%20b"),
              (Parameters{{"a", "1"}, {"empty", ""}, {"plus", "a+b"}, {"sp", "a b"}}));
}

class LoopbackCallbackLive : public ::testing::Test {
  protected:
    HttpResponse get(const std::string& target) {
        return HttpClient().send(
            HttpRequest{.url = "http://127.0.0.1:" + std::to_string(callback_.port()) + target});
    }

    ManualClock clock_;
    LoopbackCallback callback_{"xyz", clock_};
};

TEST_F(LoopbackCallbackLive, AnEarlyCallbackIsReturnedByTheWait) {
    const HttpResponse favicon = get("/favicon.ico");
    EXPECT_EQ(favicon.status, 404);
    EXPECT_EQ(favicon.headers.value("Content-Length"), "9");
    const HttpResponse reply = get("/callback?code=abc&state=xyz");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.value("Content-Length"), "43");
    EXPECT_EQ(callback_.wait(300s, {}), (Parameters{{"code", "abc"}, {"state", "xyz"}}));
}

TEST_F(LoopbackCallbackLive, AWrongStateIsIgnoredAndTheWaitTimesOutOnTheClock) {
    auto waiting = std::async(std::launch::async, [&] { return callback_.wait(300s, {}); });
    clock_.waitForSleepers(1);
    EXPECT_EQ(get("/callback?code=abc&state=forged").status, 400);
    clock_.advance(299s);
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    clock_.advance(1s);
    try {
        waiting.get();
        ADD_FAILURE() << "no time-out";
    } catch (const AppError& error) {
        EXPECT_EQ(error, AppError::failed("Sign-in timed out"));
    }
}

TEST_F(LoopbackCallbackLive, ACallbackEndsAPendingWait) {
    auto waiting = std::async(std::launch::async, [&] { return callback_.wait(300s, {}); });
    clock_.waitForSleepers(1);
    get("/callback?code=late&state=xyz");
    EXPECT_EQ(waiting.get().at("code"), "late");
}

TEST_F(LoopbackCallbackLive, StopsAndCancels) {
    std::stop_source cancel;
    auto cancelled =
        std::async(std::launch::async, [&] { return callback_.wait(300s, cancel.get_token()); });
    clock_.waitForSleepers(1);
    cancel.request_stop();
    EXPECT_THROW(cancelled.get(), Cancelled);

    auto stopped = std::async(std::launch::async, [&] { return callback_.wait(300s, {}); });
    clock_.waitForSleepers(1);
    callback_.stop();
    try {
        stopped.get();
        ADD_FAILURE() << "no stop";
    } catch (const AppError& error) {
        EXPECT_EQ(error, AppError::failed("Sign-in stopped"));
    }
}

TEST(LoopbackCallbackPorts, TwoInstancesListenOnTwoPorts) {
    ManualClock clock;
    LoopbackCallback a("s", clock);
    LoopbackCallback b("s", clock);
    EXPECT_NE(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
}

}  // namespace
}  // namespace tovin
