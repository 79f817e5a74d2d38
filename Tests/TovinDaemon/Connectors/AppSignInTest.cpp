#include "TovinDaemon/Connectors/AppSignIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/LoopbackOAuthServer.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;

HttpClient trusting(const std::string& pem) {
    HttpClient::Options options;
    options.extraTrustedCertificatePem = pem;
    return HttpClient(options);
}

// The paths of a server's requests, with their methods.
std::vector<std::string> requestLog(const test::LoopbackServer& server) {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
        out.push_back(request.method + " " + request.target);
    }
    return out;
}

AppError signInErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& error) {
        return error;
    }
    ADD_FAILURE() << "no AppError";
    return AppError::badReply();
}

TEST(AppSignIn, SignsInEndToEndAndRefreshes) {
    test::LoopbackOAuthServer oauth;
    const HttpClient client = trusting(oauth.certificatePem());
    // The person's browser: follows the authorization server's redirect to the callback.
    std::string opened;
    const AppSignIn::Open browser = [&](const Url& address, std::stop_token) {
        opened = address.string();
        const HttpResponse redirect = client.send(HttpRequest{.url = address.string()});
        ASSERT_EQ(redirect.status, 302);
        HttpClient().send(HttpRequest{.url = *redirect.headers.value("Location")});
    };
    const Url to = *Url::parse(oauth.url("/mcp"));
    const Date before = Date::now();
    AppTokens tokens =
        AppSignIn::signIn(to, std::nullopt, client, browser, 300s, SystemClock::shared(), {});

    EXPECT_EQ(tokens.accessToken, "at-1");
    EXPECT_EQ(tokens.refreshToken, "rt-1");
    ASSERT_TRUE(tokens.expiresAt);
    EXPECT_GE(tokens.expiresAt->secondsSince(before), 3600);
    EXPECT_LT(tokens.expiresAt->secondsSince(before), 3660);
    EXPECT_EQ(tokens.clientID, "client-1");
    EXPECT_EQ(tokens.clientSecret, std::nullopt);
    EXPECT_EQ(tokens.tokenEndpoint, oauth.url("/token"));
    EXPECT_EQ(tokens.resource, to.string());

    const std::vector<std::string> log = requestLog(oauth.server());
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "POST /mcp");
    EXPECT_EQ(log[1], "GET /meta/resource");
    EXPECT_EQ(log[2], "GET /.well-known/oauth-authorization-server");
    EXPECT_EQ(log[3], "POST /register");
    EXPECT_THAT(log[4], testing::StartsWith("GET /authorize?tenant=t1&response_type=code&"));
    EXPECT_EQ(log[5], "POST /token");
    const std::string probe = oauth.server().requests()[0].body;
    EXPECT_EQ(probe,
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
              R"("2025-06-18","capabilities":{},"clientInfo":{"name":"Tovin","version":"1"}}})");
    EXPECT_EQ(probe.size(), 150u);

    const auto authorize = oauth.fields("/authorize").at(0);
    const std::string redirect = authorize.at("redirect_uri");
    EXPECT_THAT(redirect, testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/callback"));
    EXPECT_EQ(
        nlohmann::json::parse(oauth.server().requestsFor("/register")[0].body)["redirect_uris"],
        nlohmann::json::array({redirect}));
    EXPECT_EQ(authorize.at("scope"), "read write");
    EXPECT_EQ(authorize.at("resource"), to.string());
    EXPECT_EQ(authorize.at("code_challenge_method"), "S256");
    EXPECT_EQ(authorize.at("state").size(), 24u);
    EXPECT_THAT(opened, testing::HasSubstr("&scope=read%20write"));
    EXPECT_THAT(opened, testing::HasSubstr("&resource=https://127.0.0.1:"));
    EXPECT_EQ(oauth.fields("/token").at(0).at("code_verifier").size(), 64u);

    tokens.clientSecret = "s3";
    const AppTokens renewed = AppSignIn::refresh(tokens, client, {});
    EXPECT_EQ(renewed.accessToken, "at-2");
    EXPECT_EQ(renewed.refreshToken, "rt-2");
    EXPECT_EQ(renewed.clientSecret, "s3");
    EXPECT_EQ(oauth.server().requestsFor("/token").back().body,
              "client_id=client-1&client_secret=s3&grant_type=refresh_token&refresh_token=rt-1&"
              "resource=" +
                  to.string());
    // The old refresh token was rotated away.
    EXPECT_EQ(signInErrorOf([&] { AppSignIn::refresh(tokens, client, {}); }),
              AppError::failed("invalid_grant"));
}

TEST(AppSignIn, DiscoveryTriesTheWorkedOrder) {
    test::LoopbackServer server({.tls = true});
    const HttpClient client = trusting(server.certificatePem());
    server.reply("GET", "/.well-known/oauth-protected-resource", LoopbackReply::json("{}"));
    // The fallback issuer drops the port, so nothing answers there.
    EXPECT_EQ(signInErrorOf(
                  [&] { AppSignIn::discover(*Url::parse(server.url("/api/mcp")), client, {}); }),
              AppError::failed(std::string(AppSignIn::notFound)));
    EXPECT_EQ(requestLog(server),
              (std::vector<std::string>{"POST /api/mcp",
                                        "GET /.well-known/oauth-protected-resource/api/mcp",
                                        "GET /.well-known/oauth-protected-resource"}));
}

TEST(AppSignIn, DiscoveryOfAnIssuerWithAPathTakesOnlyHttpsEndpoints) {
    test::LoopbackServer server({.tls = true});
    const HttpClient client = trusting(server.certificatePem());
    const std::string origin = server.url("");
    server.reply("GET", "/.well-known/oauth-protected-resource/mcp",
                 LoopbackReply::json(nlohmann::json{
                     {"authorization_servers", {origin + "/tenant", "https://other.example"}},
                     {"scopes_supported",
                      {"a"}}}.dump()));
    server.reply(
        "GET", "/.well-known/oauth-authorization-server",
        LoopbackReply::json(nlohmann::json{{"authorization_endpoint", origin + "/auth"}}.dump()));
    server.reply("GET", "/.well-known/openid-configuration/tenant",
                 LoopbackReply::json(nlohmann::json{{"authorization_endpoint", origin + "/auth"},
                                                    {"token_endpoint", "http://127.0.0.1/token"}}
                                         .dump()));
    LoopbackReply later = LoopbackReply::json(nlohmann::json{
        {"authorization_endpoint", origin + "/auth"},
        {"token_endpoint", origin + "/token"},
        {"registration_endpoint", "file:///etc/passwd"},
        {"scopes_supported", {"ignored"}}}.dump());
    server.reply("GET", "/.well-known/openid-configuration", later);

    const AppSignIn::Server found =
        AppSignIn::discover(*Url::parse(server.url("/mcp")), client, {});
    EXPECT_EQ(
        found,
        (AppSignIn::Server{
            *Url::parse(origin + "/auth"), *Url::parse(origin + "/token"), std::nullopt, {"a"}}));
    EXPECT_EQ(requestLog(server), (std::vector<std::string>{
                                      "POST /mcp", "GET /.well-known/oauth-protected-resource/mcp",
                                      "GET /.well-known/oauth-authorization-server/tenant",
                                      "GET /.well-known/oauth-authorization-server",
                                      "GET /.well-known/openid-configuration/tenant",
                                      "GET /.well-known/openid-configuration"}));
}

TEST(AppSignIn, WellKnownAddresses) {
    struct Case {
        std::string address;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"https://a.example/mcp/",
         {"https://a.example/.well-known/oauth-protected-resource/mcp",
          "https://a.example/.well-known/oauth-protected-resource"}},
        {"https://a.example:8080/a/b?q=1#f",
         {"https://a.example:8080/.well-known/oauth-protected-resource/a/b",
          "https://a.example:8080/.well-known/oauth-protected-resource"}},
        {"https://a.example/", {"https://a.example/.well-known/oauth-protected-resource"}},
        {"https://a.example", {"https://a.example/.well-known/oauth-protected-resource"}},
        {"mailto:someone@a.example", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppSignIn::wellKnown("oauth-protected-resource", *Url::parse(c.address)),
                  c.expected)
            << c.address;
    }
}

TEST(AppSignIn, SmallParts) {
    EXPECT_EQ(AppSignIn::resourceMetadata(
                  R"(Bearer realm="x", resource_metadata="https://a.example/meta")"),
              Url::parse("https://a.example/meta"));
    EXPECT_EQ(AppSignIn::resourceMetadata("Bearer resource_metadata=https://a.example/meta"),
              std::nullopt);
    // SHA-256 in Base64URL, as `openssl dgst -sha256 -binary | base64` with the URL alphabet.
    EXPECT_EQ(AppSignIn::challenge("dBjftJeZ4CVP-mJ92K9i1mQ7Ms4EhUdvB0yX4aQmFb8"),
              "194PN0jGhlh-FuKNPdwaC8NP-CkIofBUFNS0_vgNxN0");
    const std::string drawn = AppSignIn::randomString(4000);
    EXPECT_EQ(drawn.size(), 4000u);
    EXPECT_EQ(drawn.find_first_not_of(AppSignIn::alphabet), std::string::npos);
    EXPECT_NE(AppSignIn::randomString(24), AppSignIn::randomString(24));
    EXPECT_EQ(AppSignIn::authorizationAddress(*Url::parse("https://a.example/auth?x=1#top"),
                                              {{"scope", "a b+c"}, {"r", "https://b/c?d"}})
                  .string(),
              "https://a.example/auth?x=1&scope=a%20b%2Bc&r=https://b/c?d#top");
}

}  // namespace
}  // namespace tovin
