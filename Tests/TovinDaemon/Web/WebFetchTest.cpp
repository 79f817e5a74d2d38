#include "TovinDaemon/Web/WebLookup.h"

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/ProxyVariable.h"
#include "TovinPlatform/Core/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;
using Kind = WebLookup::Failure::Kind;

// The app's rules, widened to the one loopback address the tests serve from.
WebPolicy loopbackPolicy() {
    return {[](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
            [](const std::string& address) {
                return address == "127.0.0.1" || WebLookup::publicAddress(address);
            }};
}

LoopbackReply typed(std::string contentType, std::string body, int status = 200) {
    LoopbackReply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    reply.body = std::move(body);
    return reply;
}

WebLookup::Failure fetchFailure(const WebContext& web, const std::string& address) {
    try {
        WebLookup::fetch(web, address, WebLookup::rawLimit, {});
    } catch (const WebLookup::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure for " << address;
    return WebLookup::Failure::forNoAnswer();
}

class WebFetchTest : public ::testing::Test {
  protected:
    LoopbackServer server;
    WebContext web{loopbackPolicy()};
};

TEST_F(WebFetchTest, ShorthandLoopbackFormsAreRefusedAfterResolution) {
    server.reply("GET", "/", LoopbackReply::text("secret"));
    const WebContext app;
    const std::string port = std::to_string(server.port());
    for (const std::string host : {"127.1", "0x7f.0.0.1", "0177.0.0.1", "127.0.0.1"}) {
        EXPECT_EQ(fetchFailure(app, "http://" + host + ":" + port + "/"),
                  WebLookup::Failure::forNotAllowed())
            << host;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// Through a proxy the address policy would judge the proxy's address, not the site's.
TEST_F(WebFetchTest, PagesAreFetchedWithoutTheProxy) {
    LoopbackServer proxy;  // records whatever reaches it
    server.reply("GET", "/page", typed("text/html", "<title>Here</title><p>Direct</p>"));
    const test::ProxyVariable variable(proxy.url(""));
    const auto page = WebLookup::fetch(web, server.url("/page"), 100, {});
    EXPECT_EQ(page.title, "Here");
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST_F(WebFetchTest, RefusedAddressesNeverReachTheNetwork) {
    for (const char* address :
         {"example.com/page", "ftp://example.com/", "http://localhost:1/", "not a url"}) {
        EXPECT_EQ(fetchFailure(web, address).kind(), Kind::notAllowed) << address;
    }
}

TEST_F(WebFetchTest, RedirectToAPrivateAddressEndsInItsStatus) {
    server.reply("GET", "/away", LoopbackReply::redirect("http://192.168.0.1/"));
    EXPECT_EQ(fetchFailure(web, server.url("/away")), WebLookup::Failure::forStatus(302));
}

TEST_F(WebFetchTest, FollowsAllowedRedirectsAndTrimsTheAddress) {
    server.reply("GET", "/old", LoopbackReply::redirect("/new"));
    server.reply("GET", "/new",
                 typed("text/html; charset=utf-8", "<title>New</title><p>Moved here</p>"));
    const auto page = WebLookup::fetch(web, " \n" + server.url("/old") + "\n ", 100, {});
    EXPECT_EQ(page, (WebLookup::Page{server.url("/new"), "New", "Moved here", false}));
    const auto request = server.requestsFor("/new").at(0);
    EXPECT_EQ(request.headers.value("Accept-Language"), "en,*;q=0.5");
    const std::string agent = request.headers.value("User-Agent").value_or("");
    EXPECT_TRUE(agent.starts_with("Mozilla/5.0 (X11; Linux x86_64) ")) << agent;
    EXPECT_NE(agent.find(" Chrome/"), std::string::npos) << agent;
    EXPECT_EQ(request.headers.value("Accept"),
              "text/html,application/xhtml+xml,application/pdf,text/plain;q=0.9,*/*;q=0.5");
}

TEST_F(WebFetchTest, ClassifiesBodiesByTypeAndContent) {
    const std::string pdf = test::fixture("TovinPlatform/Pdf/Fixtures/two-pages.pdf");
    server.reply("GET", "/missing", typed("text/html", "gone", 404));
    server.reply("GET", "/empty", typed("", "", 204));
    server.reply("GET", "/paper.bin", typed("application/octet-stream", pdf));
    server.reply("GET", "/untyped", typed("", "<title>T</title><p>Body</p>"));
    server.reply("GET", "/data.json", typed("application/json", "{\"a\":1}"));
    server.reply("GET", "/photo", typed("image/PNG", "\x89PNG"));

    EXPECT_EQ(fetchFailure(web, server.url("/missing")), WebLookup::Failure::forStatus(404));
    EXPECT_EQ(WebLookup::fetch(web, server.url("/empty"), 10, {}),
              (WebLookup::Page{server.url("/empty"), "", "", false}));
    const auto paper = WebLookup::fetch(web, server.url("/paper.bin"), 1000, {});
    EXPECT_EQ(paper.title, "paper.bin");
    EXPECT_NE(paper.text.find("Closing page words"), std::string::npos);
    EXPECT_EQ(WebLookup::fetch(web, server.url("/untyped"), 10, {}).text, "Body");
    const auto json = WebLookup::fetch(web, server.url("/data.json"), 10, {});
    EXPECT_EQ(json.title, "data.json");
    EXPECT_EQ(json.text, "{\"a\":1}");
    EXPECT_EQ(fetchFailure(web, server.url("/photo")), WebLookup::Failure::forNotText("image/png"));
}

TEST_F(WebFetchTest, CutsTextAtTheLimitInCharacters) {
    server.reply("GET", "/ten", typed("text/plain", "0123456789"));
    server.reply("GET", "/eleven", typed("text/plain", "0123456789\u00e9"));
    EXPECT_EQ(WebLookup::fetch(web, server.url("/ten"), 10, {}).cut, false);
    const auto eleven = WebLookup::fetch(web, server.url("/eleven"), 10, {});
    EXPECT_EQ(eleven.text, "0123456789");
    EXPECT_TRUE(eleven.cut);
}

TEST_F(WebFetchTest, ReadsAtMostFourMillionBytes) {
    std::string body = "<p>";
    body += std::string(3'999'990, 'a') + " tail </p>";
    body += std::string(5'000'000 - body.size(), 'b');
    server.reply("GET", "/huge", typed("text/html", body));
    const auto page = WebLookup::fetch(web, server.url("/huge"), WebLookup::rawLimit, {});
    EXPECT_EQ(WebLookup::get(web, server.url("/huge"), {}).body.size(), WebLookup::bodyCap);
    EXPECT_TRUE(page.cut);
    const auto all = WebLookup::fetch(web, server.url("/huge"), 5'000'000, {});
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(all.text.find('b'), std::string::npos);
    EXPECT_NE(all.text.find(" tai"), std::string::npos);
}

}  // namespace
}  // namespace tovin
