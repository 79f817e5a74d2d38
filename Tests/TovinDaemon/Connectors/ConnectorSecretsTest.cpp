#include "TovinDaemon/Connectors/ConnectorSecrets.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "Support/FakeSecretStore.h"
#include "Support/LoopbackOAuthServer.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/AppSignIn.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

TEST(ConnectorSecrets, CachesWhatTheKeychainSaidButNotAFailedRead) {
    auto store = std::make_shared<test::FakeSecretStore>();
    Keychain keychain(store);
    ConnectorSecrets secrets(keychain);

    EXPECT_EQ(secrets.load("github", "TOKEN"), std::nullopt);
    EXPECT_EQ(secrets.load("github", "TOKEN"), std::nullopt);
    EXPECT_EQ(store->reads(), 1u);

    EXPECT_TRUE(secrets.save("github", "TOKEN", "t1"));
    EXPECT_EQ(secrets.load("github", "TOKEN"), "t1");
    EXPECT_EQ(store->reads(), 1u);
    EXPECT_EQ(keychain.read("Tovin connector github", "TOKEN"), "t1");
    EXPECT_EQ(ConnectorSecrets(keychain).load("github", "TOKEN"), "t1");  // after a restart

    secrets.remove("github", "TOKEN");
    const std::size_t before = store->reads();
    EXPECT_EQ(secrets.load("github", "TOKEN"), std::nullopt);
    EXPECT_EQ(store->reads(), before);
    EXPECT_FALSE(keychain.exists("Tovin connector github", "TOKEN"));

    // A locked keyring: nothing now, the secret once it unlocks.
    keychain.save("k", "Tovin connector notes", "KEY");
    store->setFailReads(true);
    EXPECT_EQ(secrets.load("notes", "KEY"), std::nullopt);
    store->setFailReads(false);
    EXPECT_EQ(secrets.load("notes", "KEY"), "k");

    // Keyed by the pair: "a/b" + "c" is not "a" + "b/c".
    secrets.save("a/b", "c", "one");
    EXPECT_EQ(secrets.load("a", "b/c"), std::nullopt);
}

TEST(SignedInApps, AsksToSignInWithoutTokens) {
    auto store = std::make_shared<test::FakeSecretStore>();
    Keychain keychain(store);
    ConnectorSecrets secrets(keychain);
    SignedInApps apps(secrets, HttpClient());
    EXPECT_EQ(SignedInApps::signInMessage("github"), "Sign in to Github in Settings, Plugins");
    EXPECT_EQ(SignedInApps::signInMessage("my NOTES app"),
              "Sign in to My Notes App in Settings, Plugins");
    try {
        apps.accessToken("github", false, {});
        ADD_FAILURE() << "a token without a sign-in";
    } catch (const AppError& error) {
        EXPECT_EQ(error, AppError::failed("Sign in to Github in Settings, Plugins"));
    }
    secrets.save("github", "SIGN_IN", "not json");
    EXPECT_EQ(apps.tokens("github"), std::nullopt);
}

class SignedInAppsOverTls : public ::testing::Test {
  protected:
    SignedInAppsOverTls() {
        HttpClient::Options options;
        options.extraTrustedCertificatePem = oauth.certificatePem();
        client = HttpClient(options);
        const AppSignIn::Open browser = [&](const Url& address, std::stop_token) {
            const HttpResponse redirect = client.send(HttpRequest{.url = address.string()});
            HttpClient().send(HttpRequest{.url = *redirect.headers.value("Location")});
        };
        signedIn = AppSignIn::signIn(*Url::parse(oauth.url("/mcp")), std::nullopt, client, browser,
                                     300s, SystemClock::shared(), {});
    }
    std::size_t tokenRequests() const {
        return const_cast<test::LoopbackOAuthServer&>(oauth).server().requestsFor("/token").size();
    }

    test::LoopbackOAuthServer oauth;
    HttpClient client;
    AppTokens signedIn;
    std::shared_ptr<test::FakeSecretStore> store = std::make_shared<test::FakeSecretStore>();
    Keychain keychain{store};
    ConnectorSecrets secrets{keychain};
};

TEST_F(SignedInAppsOverTls, RefreshesWhenExpiringOrAsked) {
    SignedInApps apps(secrets, client);
    AppTokens lasting = signedIn;
    lasting.expiresAt.reset();
    apps.save(lasting, "notes");
    EXPECT_EQ(apps.accessToken("notes", false, {}), "at-1");
    EXPECT_EQ(tokenRequests(), 1u);  // the sign-in's own

    AppTokens expiring = signedIn;
    expiring.expiresAt = Date::now().adding(30);
    apps.save(expiring, "notes");
    EXPECT_EQ(apps.accessToken("notes", false, {}), "at-2");
    EXPECT_EQ(apps.tokens("notes")->refreshToken, "rt-2");
    EXPECT_EQ(apps.accessToken("notes", false, {}), "at-2");
    EXPECT_EQ(apps.accessToken("notes", true, {}), "at-3");
    EXPECT_EQ(tokenRequests(), 3u);
}

TEST_F(SignedInAppsOverTls, TasksThatFindExpiringTokensTogetherRefreshOnce) {
    SignedInApps apps(secrets, client);
    AppTokens expiring = signedIn;
    expiring.expiresAt = Date::now().adding(-1);
    apps.save(expiring, "notes");
    std::vector<std::future<std::optional<std::string>>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(
            std::async(std::launch::async, [&] { return apps.accessToken("notes", false, {}); }));
    }
    for (auto& task : tasks) {
        EXPECT_EQ(task.get(), "at-2");
    }
    EXPECT_EQ(tokenRequests(), 2u);
}

TEST_F(SignedInAppsOverTls, HubConnectorRefreshesOnExpiryAndAfterARefusal) {
    // From now on the app takes only the token "at-2" and later ones.
    oauth.server().on("POST", "/mcp", [](const test::LoopbackRequest& request) {
        const std::string bearer = request.headers.value("Authorization").value_or("");
        if (bearer == "Bearer at-1" || bearer.empty()) {
            return test::LoopbackReply::text("sign in again", 401);
        }
        const nlohmann::json message = nlohmann::json::parse(request.body);
        if (!message.contains("id")) {
            return test::LoopbackReply::text("", 202);
        }
        nlohmann::json result = nlohmann::json::object();
        if (message["method"] == "initialize") {
            result = {{"protocolVersion", "2025-06-18"},
                      {"capabilities", nlohmann::json::object()}};
        } else if (message["method"] == "tools/list") {
            result = {{"tools", {{{"name", "find"}, {"description", "Finds notes"}}}}};
        }
        return test::LoopbackReply::json(
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
    });
    SignedInApps apps(secrets, client);
    ConnectorHub::Options options;
    options.session = client;
    options.makers = ConnectorHub::Makers{};
    options.signedIn = [&](const std::string& connector, bool refresh, std::stop_token stop) {
        return apps.accessToken(connector, refresh, std::move(stop));
    };
    AppTokens lasting = signedIn;  // fresh by its expiry, yet refused by the app
    lasting.expiresAt.reset();
    apps.save(lasting, "notes");
    ConnectorHub hub({{.name = "notes", .url = oauth.url("/mcp"), .signIn = true}},
                     std::move(options));
    EXPECT_EQ(hub.tools({}),
              (std::vector<ConnectorTool>{{"notes", "find", "Finds notes",
                                           R"({"type":"object","properties":{}})", false}}));
    EXPECT_EQ(apps.tokens("notes")->accessToken, "at-2");
    EXPECT_EQ(tokenRequests(), 2u);  // the sign-in's, then one refresh

    AppTokens expiring = *apps.tokens("notes");  // expiring: refreshed before the request
    expiring.expiresAt = Date::now().adding(10);
    apps.save(expiring, "notes");
    hub.call(ConnectorCall{"notes", "find", "{}", true}, {});
    EXPECT_EQ(apps.tokens("notes")->accessToken, "at-3");
    EXPECT_EQ(tokenRequests(), 3u);
    EXPECT_EQ(oauth.server().requestsFor("/mcp").back().headers.value("Authorization"),
              "Bearer at-3");
}

}  // namespace
}  // namespace tovin
