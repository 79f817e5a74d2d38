#include "TovinPlatform/Http/HttpClient.h"

#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/ServerSentEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPort;
using test::LoopbackReply;
using test::LoopbackServer;
using ::testing::HasSubstr;
using Kind = HttpError::Kind;

// Runs `call`, which must throw HttpError, and hands back that error.
template <typename Call>
HttpError errorOf(Call&& call) {
    try {
        call();
    } catch (const HttpError& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return HttpError(Kind::failed, "no failure");
}

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// ---- the exchange -----------------------------------------------------------------------------

TEST(HttpClientTest, SendsTheRequestAndReturnsTheWholeResponse) {
    LoopbackServer server;
    LoopbackReply reply = LoopbackReply::json(R"({"ok":true,"items":[1,2,3]})", 201);
    reply.headers.add("X-Reply", "yes");
    server.reply("POST", "/v1/items", reply);
    HttpClient::Options options;
    options.headers = {{"User-Agent", "Tovin-test"}, {"Accept-Language", "en"}};
    const HttpClient client(options);

    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/v1/items?x=1");
    request.headers = {{"Content-Type", "application/json"}, {"Accept-Language", "it"}};
    request.body = R"({"name":"a"})";
    const HttpResponse response = client.send(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true,"items":[1,2,3]})");  // decoded, if it came packed
    EXPECT_EQ(response.headers.value("x-reply"), "yes");
    EXPECT_EQ(response.url, request.url);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto seen = server.requests().front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/items?x=1");
    EXPECT_EQ(seen.body, request.body);
    EXPECT_EQ(seen.headers.value("Content-Type"), "application/json");
    EXPECT_EQ(seen.headers.value("User-Agent"), "Tovin-test");
    EXPECT_EQ(seen.headers.value("Accept-Language"), "it");  // the request's own field wins
    EXPECT_FALSE(seen.headers.contains("Expect"));
}

TEST(HttpClientTest, EveryMethodArrivesWithItsBodyAndNoMadeUpType) {
    LoopbackServer server;
    server.reply("*", "/thing", LoopbackReply::text("fine"));
    const HttpClient client;

    for (const auto& [method, body] :
         std::vector<std::pair<std::string, std::string>>{{"GET", ""},
                                                          {"HEAD", ""},
                                                          {"DELETE", ""},
                                                          {"OPTIONS", ""},
                                                          {"POST", ""},
                                                          {"PUT", "put body"},
                                                          {"PATCH", "patch body"},
                                                          {"DELETE", "delete body"}}) {
        SCOPED_TRACE(method + " " + body);
        HttpRequest request = get(server.url("/thing"));
        request.method = method;
        request.body = body;
        const auto before = server.requestCount();

        const HttpResponse response = client.send(request);

        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, method == "HEAD" ? "" : "fine");
        ASSERT_EQ(server.requestCount(), before + 1);
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.body, body);
        EXPECT_FALSE(seen.headers.contains("Content-Type"));
    }
}

TEST(HttpClientTest, AnErrorStatusIsAResponseUntilEnsureSuccessIsAsked) {
    LoopbackServer server;
    // 199 ASCII bytes, then a two-byte letter across the 200-byte mark of the excerpt.
    server.reply("GET", "/missing",
                 LoopbackReply::text(std::string(199, 'a') + "\xC3\xA9 and more", 404));
    const HttpClient client;

    const HttpResponse response = client.send(get(server.url("/missing")));
    ASSERT_EQ(response.status, 404);
    EXPECT_FALSE(response.isSuccess());

    const HttpError error = errorOf([&] { response.ensureSuccess(); });
    EXPECT_EQ(error.kind(), Kind::httpStatus);
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.bodyExcerpt(), std::string(199, 'a'));
    EXPECT_THAT(error.what(), HasSubstr("404"));
}

// ---- streaming --------------------------------------------------------------------------------

TEST(HttpClientTest, StreamedPiecesArriveBeforeTheBodyEnds) {
    LoopbackServer server;
    // The body never ends: only a client that hands pieces over as they come sees this one.
    server.reply("GET", "/stream", LoopbackReply::stallAfter("first piece"));
    HttpClient::Options options;
    options.idleTimeout = 10s;  // a client that waits for the end fails here instead of hanging
    const HttpClient client(options);

    std::vector<std::string> seen;
    std::string body;
    const HttpResponse head = client.stream(
        get(server.url("/stream")),
        [&](const HttpResponse& response) {
            seen.push_back("head " + std::to_string(response.status));
            return true;
        },
        [&](std::string_view piece) {
            if (body.empty()) {
                seen.emplace_back("first piece");
            }
            body += piece;
            return body.size() < std::string("first piece").size();
        });

    EXPECT_EQ(seen, (std::vector<std::string>{"head 200", "first piece"}));
    EXPECT_EQ(body, "first piece");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
}

TEST(HttpClientTest, AHeadHandlerThatDeclinesEndsTheCallWithoutTheBody) {
    LoopbackServer server;
    server.reply("GET", "/stream", LoopbackReply::stallAfter("never read"));
    const HttpClient client;
    bool chunked = false;

    const HttpResponse head = client.stream(
        get(server.url("/stream")), [](const HttpResponse&) { return false; },
        [&](std::string_view) {
            chunked = true;
            return true;
        });

    EXPECT_EQ(head.status, 200);
    EXPECT_FALSE(chunked);
}

TEST(HttpClientTest, AnEventStreamSplitsIntoItsEvents) {
    LoopbackServer server;
    server.reply(
        "POST", "/v1/chat/completions",
        LoopbackReply::events({"data: {\"delta\":\"Hel\"}\n\n", ": keep-alive\n\n",
                               "data: {\"delta\":\"lo\"}\n\n", "event: done\ndata: [DONE]\n\n"},
                              20ms));
    const HttpClient client;
    HttpRequest request = get(server.url("/v1/chat/completions"));
    request.method = "POST";
    request.headers.add("Accept", "text/event-stream");

    ServerSentEvents parser;
    std::vector<ServerSentEvent> events;
    const HttpResponse head = client.stream(request, nullptr, [&](std::string_view piece) {
        for (auto& event : parser.feed(piece)) {
            events.push_back(std::move(event));
        }
        return true;
    });

    EXPECT_EQ(head.headers.value("content-type"), "text/event-stream");
    EXPECT_EQ(events, (std::vector<ServerSentEvent>{{"", R"({"delta":"Hel"})", ""},
                                                    {"", R"({"delta":"lo"})", ""},
                                                    {"done", "[DONE]", ""}}));
}

// ---- cancellation and time-outs ---------------------------------------------------------------

TEST(HttpClientTest, AStopRequestEndsAHangingRequestAtOnce) {
    LoopbackServer server;
    server.reply("GET", "/stalled", LoopbackReply::stallAfter("start"));
    const LoopbackPort silent = LoopbackPort::silent();
    const HttpClient client;  // idle time-out of a minute: only the stop can end these calls

    for (const auto& url : {server.url("/stalled"), silent.url("/")}) {
        SCOPED_TRACE(url);
        std::stop_source stop;
        std::optional<HttpError> failure;
        std::chrono::steady_clock::time_point ended;
        std::thread caller([&] {
            failure = errorOf([&] { client.send(get(url), stop.get_token()); });
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(200ms);  // connected and waiting by now
        const auto asked = std::chrono::steady_clock::now();
        stop.request_stop();
        caller.join();

        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::cancelled);
        // Designed to end within milliseconds; the bound only keeps a slow machine from failing.
        EXPECT_LT(ended - asked, 2s);
    }
}

TEST(HttpClientTest, AStopRequestedBeforeTheCallSendsNothing) {
    LoopbackServer server;
    server.reply("GET", "/", LoopbackReply::text("hi"));
    std::stop_source stop;
    stop.request_stop();

    const HttpError error =
        errorOf([&] { HttpClient().send(get(server.url()), stop.get_token()); });

    EXPECT_EQ(error.kind(), Kind::cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientTest, TheIdleTimeOutEndsAStallButNotASteadyTrickle) {
    LoopbackServer server;
    server.reply("GET", "/stalled", LoopbackReply::stallAfter("start"));
    // Twenty pieces 50 ms apart: about a second in all, never more than 50 ms quiet.
    server.reply("GET", "/steady", LoopbackReply::trickle(std::string(20, 'x'), 1, 50ms));
    const LoopbackPort silent = LoopbackPort::silent();
    HttpClient::Options options;
    options.idleTimeout = 400ms;
    const HttpClient client(options);

    for (const auto& url : {server.url("/stalled"), silent.url("/")}) {
        SCOPED_TRACE(url);
        const HttpError error = errorOf([&] { client.send(get(url)); });
        EXPECT_EQ(error.kind(), Kind::timedOut);
        EXPECT_EQ(error.timeout(), HttpError::Timeout::idle);
    }
    EXPECT_EQ(client.send(get(server.url("/steady"))).body, std::string(20, 'x'));
}

TEST(HttpClientTest, TheTotalTimeOutEndsASteadyTrickleAndSaysSo) {
    LoopbackServer server;
    server.reply("GET", "/steady", LoopbackReply::trickle(std::string(20, 'x'), 1, 50ms));
    server.reply("GET", "/stalled", LoopbackReply::stallAfter("start"));
    HttpClient::Options options;
    options.idleTimeout = 300ms;
    const HttpClient client(options);
    HttpRequest request = get(server.url("/steady"));
    request.totalTimeout = 300ms;

    const HttpError total = errorOf([&] { client.send(request); });
    const HttpError idle = errorOf([&] { client.send(get(server.url("/stalled"))); });

    EXPECT_EQ(total.kind(), Kind::timedOut);
    EXPECT_EQ(total.timeout(), HttpError::Timeout::total);
    EXPECT_NE(std::string(total.what()), std::string(idle.what()));
}

// A stream that comes faster than its reader takes it still ends at the deadline: the time is
// looked at before every piece, not only between libcurl's rounds of reading, which go on while
// there is more to read.
TEST(HttpClientTest, TheTotalTimeOutHoldsForAReaderSlowerThanItsStream) {
    LoopbackServer server;
    // A chat stream's events, each its own chunk, sent as fast as they go.
    server.reply("GET", "/flood",
                 LoopbackReply::events(std::vector<std::string>(20000, "data: {\"piece\":1}\n\n")));
    const HttpClient client;
    HttpRequest request = get(server.url("/flood"));
    request.totalTimeout = 300ms;
    std::size_t pieces = 0;
    const HttpError error = errorOf([&] {
        client.stream(
            request, [](const HttpResponse&) { return true; },
            [&](std::string_view) {
                ++pieces;
                std::this_thread::sleep_for(20ms);
                return true;
            });
    });
    EXPECT_EQ(error.kind(), Kind::timedOut);
    EXPECT_EQ(error.timeout(), HttpError::Timeout::total);
    // 300 ms of pieces that take 20 ms each, and the one under way at the deadline.
    EXPECT_LE(pieces, 16u);
}

// ---- the body cap -----------------------------------------------------------------------------

TEST(HttpClientTest, TheBodyCapHoldsHoweverTheBodyIsFramed) {
    LoopbackServer server;
    LoopbackReply declared = LoopbackReply::text(std::string(1000, 'd'));
    declared.contentType = "application/octet-stream";  // sent as it is, under a Content-Length
    server.reply("GET", "/declared", declared);
    server.reply("GET", "/chunked",
                 LoopbackReply::events(std::vector<std::string>(10, std::string(100, 'c'))));
    // Text is packed by the server for clients that accept it: the cap counts what unpacks.
    server.reply("GET", "/packed", LoopbackReply::text(std::string(1000, 'p')));
    const HttpClient client;

    for (const auto* path : {"/declared", "/chunked", "/packed"}) {
        SCOPED_TRACE(path);
        HttpRequest request = get(server.url(path));
        request.maxBodyBytes = 999;
        const HttpError error = errorOf([&] { client.send(request); });
        EXPECT_EQ(error.kind(), Kind::tooLarge);

        request.maxBodyBytes = 1000;
        EXPECT_EQ(client.send(request).body.size(), 1000u);
    }
}

// ---- redirects --------------------------------------------------------------------------------

TEST(HttpClientTest, RedirectsAreNotFollowedUnlessAllowed) {
    LoopbackServer server;
    server.reply("GET", "/a", LoopbackReply::redirect("/b"));
    server.reply("GET", "/b", LoopbackReply::text("b"));

    const HttpResponse response = HttpClient().send(get(server.url("/a")));

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.value("Location"), "/b");
    EXPECT_EQ(response.url, server.url("/a"));
    EXPECT_TRUE(server.requestsFor("/b").empty());
}

TEST(HttpClientTest, EveryHopIsAskedAndARefusalEndsWithThatRedirect) {
    LoopbackServer server;
    server.reply("GET", "/a", LoopbackReply::redirect("/b"));
    server.reply("GET", "/b", LoopbackReply::redirect("c?x=1", 301));  // relative to /b
    server.reply("GET", "/c", LoopbackReply::text("end"));
    server.reply("GET", "/ftp", LoopbackReply::redirect("ftp://127.0.0.1/file"));
    std::vector<std::pair<std::string, std::string>> asked;
    bool refuseC = false;
    HttpClient::Options options;
    options.redirects = [&](const std::string& from, const std::string& to) {
        asked.emplace_back(from, to);
        return !(refuseC && to.find("/c") != std::string::npos);
    };
    const HttpClient client(options);

    const HttpResponse followed = client.send(get(server.url("/a")));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "end");
    EXPECT_EQ(followed.url, server.url("/c?x=1"));
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{
                  {server.url("/a"), server.url("/b")}, {server.url("/b"), server.url("/c?x=1")}}));

    refuseC = true;
    const HttpResponse refused = client.send(get(server.url("/a")));
    EXPECT_EQ(refused.status, 301);
    EXPECT_EQ(refused.url, server.url("/b"));

    asked.clear();
    EXPECT_EQ(client.send(get(server.url("/ftp"))).status, 302);
    EXPECT_TRUE(asked.empty()) << "only http and https are followed";
}

TEST(HttpClientTest, RedirectsChangeTheMethodAsBrowsersDo) {
    struct Case {
        int status;
        std::string method;
        std::string expectedMethod;
        bool keepsBody;
    };
    LoopbackServer server;
    server.reply("*", "/target", LoopbackReply::text("done"));
    HttpClient::Options options;
    options.redirects = [](const std::string&, const std::string&) { return true; };
    const HttpClient client(options);

    for (const auto& c : std::vector<Case>{{303, "POST", "GET", false},
                                           {303, "PUT", "GET", false},
                                           {302, "POST", "GET", false},
                                           {301, "POST", "GET", false},
                                           {302, "PUT", "PUT", true},
                                           {307, "POST", "POST", true},
                                           {308, "PATCH", "PATCH", true}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        const std::string from = "/from" + std::to_string(c.status);
        server.reply("*", from, LoopbackReply::redirect("/target", c.status));
        HttpRequest request = get(server.url(from));
        request.method = c.method;
        request.headers.add("Content-Type", "application/json");
        request.body = R"({"a":1})";

        EXPECT_EQ(client.send(request).body, "done");

        const auto seen = server.requestsFor("/target").back();
        EXPECT_EQ(seen.method, c.expectedMethod);
        EXPECT_EQ(seen.body, c.keepsBody ? request.body : "");
        EXPECT_EQ(seen.headers.contains("Content-Type"), c.keepsBody);
    }
}

TEST(HttpClientTest, CredentialsStayWithTheirOrigin) {
    LoopbackServer first;
    LoopbackServer other;  // another port: another origin
    first.reply("GET", "/away", LoopbackReply::redirect(other.url("/landing")));
    first.reply("GET", "/near", LoopbackReply::redirect("/landing"));
    first.reply("GET", "/landing", LoopbackReply::text("here"));
    other.reply("GET", "/landing", LoopbackReply::text("there"));
    HttpClient::Options options;
    options.redirects = [](const std::string&, const std::string&) { return true; };
    const HttpClient client(options);
    const HttpHeaders secrets{
        {"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Api-Key", "k1"},
        {"X-Subscription-Token", "k2"},     {"api-key", "k3"},       {"X-Trace", "named"},
        {"Accept", "application/json"},     {"User-Agent", "Tovin"}};
    const std::vector<std::string> keyHeaders{"Authorization", "Cookie", "X-Api-Key",
                                              "X-Subscription-Token", "api-key"};

    HttpRequest away = get(first.url("/away"));
    away.headers = secrets;
    away.headersKeptAcrossOrigins = {"x-trace"};
    EXPECT_EQ(client.send(away).body, "there");
    const auto elsewhere = other.requestsFor("/landing").at(0);
    for (const auto& name : keyHeaders) {
        EXPECT_FALSE(elsewhere.headers.contains(name)) << name;
    }
    EXPECT_EQ(elsewhere.headers.value("X-Trace"), "named");
    EXPECT_EQ(elsewhere.headers.value("Accept"), "application/json");
    EXPECT_EQ(elsewhere.headers.value("User-Agent"), "Tovin");

    HttpRequest near = get(first.url("/near"));
    near.headers = secrets;
    EXPECT_EQ(client.send(near).body, "here");
    const auto sameOrigin = first.requestsFor("/landing").at(0);
    for (const auto& name : keyHeaders) {
        EXPECT_EQ(sameOrigin.headers.value(name), secrets.value(name)) << name;
    }

    // Headers the client adds to every call are the caller's too.
    HttpClient::Options withKey = options;
    withKey.headers = {{"X-Api-Key", "client-wide"}};
    EXPECT_EQ(HttpClient(withKey).send(get(first.url("/away"))).body, "there");
    EXPECT_FALSE(other.requestsFor("/landing").at(1).headers.contains("X-Api-Key"));
}

TEST(HttpClientTest, ARedirectLoopEndsAtTheHopLimit) {
    LoopbackServer server;
    server.reply("GET", "/loop", LoopbackReply::redirect("/loop"));
    HttpClient::Options options;
    options.redirects = [](const std::string&, const std::string&) { return true; };
    options.maxRedirects = 3;

    const HttpError error = errorOf([&] { HttpClient(options).send(get(server.url("/loop"))); });

    EXPECT_EQ(error.kind(), Kind::tooManyRedirects);
    EXPECT_EQ(server.requestCount(), 4u);  // the first request and three followed hops
}

// ---- failures ---------------------------------------------------------------------------------

TEST(HttpClientTest, ConnectionFailuresAreToldApart) {
    LoopbackServer server;
    server.reply("GET", "/broken", LoopbackReply::hangUpAfter("half a bo"));
    LoopbackReply brokenStream = LoopbackReply::events({"data: one\n\n"});
    brokenStream.ending = LoopbackReply::Ending::hangUp;
    server.reply("GET", "/broken-stream", brokenStream);
    // An interim status with a body: what follows it isn't HTTP.
    server.reply("GET", "/not-http", LoopbackReply::text("{\"id\":1}", 100));
    const LoopbackPort refusing = LoopbackPort::refusing();
    const HttpClient client;

    EXPECT_EQ(errorOf([&] { client.send(get(refusing.url())); }).kind(), Kind::cannotConnect);
    EXPECT_EQ(errorOf([&] { client.send(get(server.url("/broken"))); }).kind(),
              Kind::connectionLost);
    EXPECT_EQ(errorOf([&] { client.send(get(server.url("/broken-stream"))); }).kind(),
              Kind::connectionLost);
    EXPECT_EQ(errorOf([&] { client.send(get(server.url("/not-http"))); }).kind(), Kind::failed);
}

TEST(HttpClientTest, RequestsThatCannotBeSentFailBeforeAnythingIsSent) {
    LoopbackServer server;
    server.reply("*", "/", LoopbackReply::text("hi"));
    const HttpClient client;
    struct Case {
        const char* name;
        HttpRequest request;
        Kind kind;
    };
    auto with = [&](auto change) {
        HttpRequest request = get(server.url());
        change(request);
        return request;
    };

    for (const auto& c : std::vector<Case>{
             {"empty address", get(""), Kind::invalidUrl},
             {"no scheme", get("127.0.0.1/"), Kind::invalidUrl},
             {"words", get("not an address"), Kind::invalidUrl},
             {"other scheme", get("ftp://127.0.0.1/"), Kind::invalidUrl},
             {"file", get("file:///etc/passwd"), Kind::invalidUrl},
             {"no host", get("http://"), Kind::invalidUrl},
             {"injected field",
              with([](HttpRequest& r) { r.headers.add("X-Note", "a\r\nX-Injected: 1"); }),
              Kind::invalidRequest},
             {"blank in a name", with([](HttpRequest& r) { r.headers.add("Bad Name", "x"); }),
              Kind::invalidRequest},
             {"method with a blank", with([](HttpRequest& r) { r.method = "GET /x HTTP/1.1\r\n"; }),
              Kind::invalidRequest}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { client.send(c.request); }).kind(), c.kind);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientTest, TheAddressPolicySeesTheResolvedAddressAndCanRefuseIt) {
    LoopbackServer server;
    server.reply("GET", "/", LoopbackReply::text("hi"));
    std::vector<std::string> seen;
    bool allow = false;
    HttpClient::Options options;
    options.addresses = [&](const std::string& address) {
        seen.push_back(address);
        return allow;
    };
    const HttpClient client(options);
    // A name, so the policy is asked after resolution, not handed the text of the address.
    const std::string url = "http://localhost:" + std::to_string(server.port()) + "/";

    const HttpError error = errorOf([&] { client.send(get(url)); });
    EXPECT_EQ(error.kind(), Kind::addressRefused);
    EXPECT_THAT(seen, ::testing::Contains("127.0.0.1"));
    EXPECT_EQ(server.requestCount(), 0u);

    allow = true;
    EXPECT_EQ(client.send(get(url)).body, "hi");
}

TEST(HttpClientTest, AnUntrustedCertificateIsRefused) {
    LoopbackServer server(LoopbackServer::Options{.tls = true});
    server.reply("GET", "/", LoopbackReply::text("secret"));

    const HttpError error = errorOf([&] { HttpClient().send(get(server.url())); });

    EXPECT_EQ(error.kind(), Kind::secureConnectionFailed);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientTest, ExceptionsOfTheCallersHandlersPassThroughUnchanged) {
    LoopbackServer server;
    server.reply("GET", "/stream", LoopbackReply::stallAfter("piece"));
    server.reply("GET", "/moved", LoopbackReply::redirect("/stream"));
    HttpClient::Options options;
    options.redirects = [](const std::string&, const std::string&) -> bool {
        throw std::invalid_argument("from the redirect policy");
    };
    const HttpClient client(options);

    EXPECT_THROW(client.stream(get(server.url("/stream")), nullptr,
                               [](std::string_view) -> bool {
                                   throw std::logic_error("from the chunk handler");
                               }),
                 std::logic_error);
    EXPECT_THROW(client.send(get(server.url("/moved"))), std::invalid_argument);
}

TEST(HttpClientTest, CallsRunAtOnceFromManyThreads) {
    LoopbackServer server;
    server.reply("GET", "/events",
                 LoopbackReply::events({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"}, 5ms));
    const HttpClient client;
    std::atomic<int> complete{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (client.send(get(server.url("/events"))).body ==
                    "data: 1\n\ndata: 2\n\ndata: 3\n\n") {
                    ++complete;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(complete, 30);
}

}  // namespace
}  // namespace tovin

namespace tovin {
namespace {

// The proxy variables are the process's own; each test runs in a process of its own.
TEST(HttpClientTest, NoProxyReachesThisComputerPastAProxyThatIsDown) {
    LoopbackServer server;
    server.reply("GET", "/models", LoopbackReply::text("ok"));
    auto deadProxy = LoopbackPort::refusing();
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    ::setenv("http_proxy", deadProxy.url("").c_str(), 1);
    HttpRequest request;
    request.url = server.url("/models");

    HttpClient::Options direct;
    direct.noProxy = true;
    EXPECT_EQ(HttpClient(direct).send(request).body, "ok");
    EXPECT_THROW((void)HttpClient().send(request), HttpError);
    ::unsetenv("http_proxy");
}

}  // namespace
}  // namespace tovin
