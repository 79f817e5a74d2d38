#include "TovinApp/Connect/AppConnector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Support/FakeSecretStore.h"
#include "Support/LoopbackOAuthServer.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin {

void PrintTo(const AppConnector::Outcome& outcome, std::ostream* out) {
    *out << (outcome.kind == AppConnector::Outcome::Kind::connected  ? "connected"
             : outcome.kind == AppConnector::Outcome::Kind::needsKey ? "needsKey"
                                                                     : "failed: ")
         << outcome.message;
}

namespace {

using Outcome = AppConnector::Outcome;

ConnectorConfig entry(std::string name) {
    ConnectorConfig config;
    config.name = std::move(name);
    config.url = "https://example.com/mcp";
    return config;
}

std::vector<std::string> namesIn(const std::filesystem::path& file) {
    std::vector<std::string> names;
    for (const ConnectorConfig& config : ConnectorConfigFile::load(file)) {
        names.push_back(config.name);
    }
    return names;
}

CatalogApp catalogApp(std::string_view id) {
    for (const CatalogApp& app : AppCatalog::all()) {
        if (app.id == id) {
            return app;
        }
    }
    ADD_FAILURE() << "no catalogue app " << id;
    return {};
}

class AppConnectorTest : public ::testing::Test {
  protected:
    AppConnectorTest() : keychain(store), secrets(keychain) {}

    void TearDown() override { AppCatalog::setClientValuesSource({}); }

    AppConnector::Services services() {
        AppConnector::Services made;
        made.file = file;
        made.secrets = &secrets;
        made.accessibility = [this] { return accessible; };
        made.calendar = [this](const std::string& kind, std::stop_token) {
            asked.push_back(kind);
            return calendarAllowed;
        };
        made.main = main;
        return made;
    }

    test::TempDir dir;
    std::filesystem::path file = dir / "Tovin" / "Connectors.json";
    std::shared_ptr<test::FakeSecretStore> store = std::make_shared<test::FakeSecretStore>();
    Keychain keychain;
    ConnectorSecrets secrets;
    bool accessible = true;
    bool calendarAllowed = true;
    std::vector<std::string> asked;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
};

TEST_F(AppConnectorTest, TheWayNameAndAnswerRules) {
    EXPECT_EQ(AppConnector::way("Nothing we know"), ConnectWay::unavailable());
    EXPECT_EQ(AppConnector::way("calendar"), ConnectWay::allow());
    EXPECT_EQ(AppConnector::way("Desktop Apps"), ConnectWay::allow());
    EXPECT_EQ(AppConnector::way("Notion"), ConnectWay::signIn());
    EXPECT_EQ(AppConnector::way("linear"), ConnectWay::key(catalogApp("linear").keyHelp));
    EXPECT_TRUE(AppConnector::way("linear").help.has_value());

    EXPECT_EQ(AppConnector::displayName("mac-apps"), "Desktop Apps");
    EXPECT_EQ(AppConnector::displayName("notion"), "Notion");
    EXPECT_EQ(AppConnector::displayName("my own server"), "my own server");

    AppCatalog::setClientValuesSource([] {
        CatalogClientValues values;
        values.googleClientId = "client";
        return values;
    });
    struct Case {
        const char* answer;
        std::optional<std::string> app;
    };
    const Case cases[] = {
        {"Connect Google Calendar please", "google-calendar"},
        {"connect my calendar", "calendar"},
        {"CONNECT NOTION", "notion"},
        {"Notion is needed, connect it", std::nullopt},
        {"connectnotion", std::nullopt},
        {"Connect something else", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CatalogApp> found = AppConnector::appInAnswer(c.answer);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.app) << c.answer;
    }
}

TEST_F(AppConnectorTest, BuiltInAppsConnectOnlyWithTheDesktopAccessTheyNeed) {
    const AppConnector connector(services());
    accessible = false;
    EXPECT_EQ(connector.connect(catalogApp("mac-apps")),
              Outcome::failed("Turn on assistive technologies in your desktop’s accessibility "
                              "settings, then turn on Desktop Apps again."));
    calendarAllowed = false;
    EXPECT_EQ(connector.connect(catalogApp("reminders")),
              Outcome::failed("Tovin can’t reach Reminders. It needs the desktop’s calendar "
                              "service (evolution-data-server)."));
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written";

    accessible = true;
    calendarAllowed = true;
    EXPECT_EQ(connector.connect(catalogApp("mac-apps")), Outcome::connected());
    EXPECT_EQ(connector.connect(catalogApp("calendar")), Outcome::connected());
    EXPECT_EQ(asked, (std::vector<std::string>{"reminders", "calendar"}));
    const std::vector<ConnectorConfig> written = ConnectorConfigFile::load(file);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], catalogApp("mac-apps").config());
    EXPECT_EQ(written[1].builtIn, "calendar");

    EXPECT_EQ(connector.connect(catalogApp("linear")), Outcome::needsKey());
    EXPECT_EQ(namesIn(file), (std::vector<std::string>{"mac-apps", "calendar"}));
}

TEST_F(AppConnectorTest, ConnectingAgainMovesTheOneEntryToTheEndAndRemovingKeepsTheOthers) {
    const AppConnector connector(services());
    ASSERT_FALSE(connector.add(entry("first")));
    ASSERT_EQ(connector.connect(catalogApp("calendar")), Outcome::connected());
    ASSERT_FALSE(connector.add(entry("last")));
    ASSERT_EQ(connector.connect(catalogApp("calendar")), Outcome::connected());
    EXPECT_EQ(namesIn(file), (std::vector<std::string>{"first", "last", "calendar"}));

    // A sign-in app loses its tokens and its named secrets; a remote app its key.
    ConnectorConfig signedIn = entry("notion");
    signedIn.signIn = true;
    signedIn.secrets = {"EXTRA"};
    ConnectorConfig remote = catalogApp("linear").config();
    ASSERT_FALSE(connector.add(signedIn));
    ASSERT_FALSE(connector.add(remote));
    for (const auto& [connectorName, secretName] : std::vector<std::pair<std::string, std::string>>{
             {"notion", "SIGN_IN"}, {"notion", "EXTRA"}, {"linear", "API_KEY"}, {"first", "KEY"}}) {
        ASSERT_TRUE(secrets.save(connectorName, secretName, "value"));
    }
    connector.remove(signedIn);
    connector.remove(remote);
    EXPECT_FALSE(keychain.exists("Tovin connector notion", "SIGN_IN"));
    EXPECT_FALSE(keychain.exists("Tovin connector notion", "EXTRA"));
    EXPECT_FALSE(keychain.exists("Tovin connector linear", "API_KEY"));
    EXPECT_TRUE(keychain.exists("Tovin connector first", "KEY"));
    EXPECT_EQ(namesIn(file), (std::vector<std::string>{"first", "last", "calendar"}));
}

TEST_F(AppConnectorTest, AnUnreadableListIsKeptAsideAndReplacedByTheNewEntry) {
    files::createPrivateDirectories(file.parent_path());
    std::ofstream(file) << "[{\"name\": 3}";
    const AppConnector connector(services());
    EXPECT_EQ(connector.connect(catalogApp("calendar")), Outcome::connected());
    EXPECT_EQ(namesIn(file), std::vector<std::string>{"calendar"});
    EXPECT_EQ(files::readFile(file.string() + ".unreadable"), "[{\"name\": 3}");
}

TEST_F(AppConnectorTest, KeysAndNamedConnectionsGiveTheCardsSentences) {
    const AppConnector connector(services());
    EXPECT_EQ(connector.connect(std::string_view("Nothing we know")), "Add it in Plugins first.");
    EXPECT_EQ(connector.connect(std::string_view("Linear")), "This app needs a key.");
    accessible = false;
    EXPECT_EQ(connector.connect(std::string_view("Desktop Apps")),
              "Turn on assistive technologies in your desktop’s accessibility settings, then "
              "turn on Desktop Apps again.");
    EXPECT_EQ(connector.connect(std::string_view("Calendar")), std::nullopt);

    EXPECT_EQ(connector.save("key", "Nothing we know"), "Add it in Plugins first.");
    EXPECT_EQ(connector.save("key", "Notion"), "Add it in Plugins first.") << "no secret name";
    EXPECT_EQ(connector.save("", "Linear"), "Paste the key first.");
    EXPECT_EQ(connector.save("   ", "Linear"), std::nullopt);
    EXPECT_EQ(keychain.read("Tovin connector linear", "API_KEY"), "   ") << "never trimmed";
    EXPECT_EQ(namesIn(file), (std::vector<std::string>{"calendar", "linear"}));
}

TEST_F(AppConnectorTest, AFailedWriteIsReportedAndNeverCountsAsConnected) {
    // The folder of the list is a file: nothing can be written there.
    files::createPrivateDirectories(dir.path());
    std::ofstream(dir / "Tovin") << "in the way";
    const AppConnector connector(services());
    EXPECT_EQ(connector.connect(catalogApp("calendar")),
              Outcome::failed("The connector list couldn’t be saved"));
    EXPECT_EQ(connector.save("key", "Linear"), "The connector list couldn’t be saved");
    std::filesystem::remove(dir / "Tovin");

    // A keyring that keeps nothing: the key is not stored, and the app is not added.
    store->setFailAdds(true);
    EXPECT_EQ(connector.save("key", "Linear"), "The keyring is locked.");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(AppConnectorTest, LaterRunsOffTheMainThreadAndPostsTheResult) {
    std::optional<std::optional<std::string>> problem;
    {
        AppConnector connector(services());
        connector.later(
            [](const AppConnector& self, std::stop_token stop) {
                return self.connect(std::string_view("Linear"), stop);
            },
            [&](std::optional<std::string> result) { problem = std::move(result); });
    }  // joined
    EXPECT_FALSE(problem.has_value());
    EXPECT_EQ(main->runReady(), 1u);
    EXPECT_EQ(problem, std::optional<std::optional<std::string>>("This app needs a key."));
}

TEST_F(AppConnectorTest, ASignInAppSignsInThroughTheBrowserStoresItsTokensAndIsAdded) {
    test::LoopbackOAuthServer oauth;
    HttpClient::Options options;
    options.extraTrustedCertificatePem = oauth.certificatePem();
    const HttpClient session(options);
    AppConnector::Services made = services();
    made.session = session;
    std::vector<std::string> opened;
    // The person's browser: it follows the authorization server's redirect to the callback.
    made.open = [&](const Url& address, std::stop_token) {
        opened.push_back(address.string());
        const HttpResponse redirect = session.send(HttpRequest{.url = address.string()});
        ASSERT_EQ(redirect.status, 302);
        HttpClient().send(HttpRequest{.url = *redirect.headers.value("Location")});
    };
    const AppConnector connector(std::move(made));
    CatalogApp app;
    app.id = "tasks-here";
    app.name = "Tasks Here";
    app.setup = CatalogApp::SignIn{oauth.url("/mcp"), std::nullopt};

    EXPECT_EQ(connector.connect(app), Outcome::connected());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(oauth.url("/authorize?tenant=t1&"), 0), 0u) << opened[0];
    const std::optional<AppTokens> tokens = SignedInApps(secrets, session).tokens("tasks-here");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, "at-1");
    EXPECT_EQ(keychain.exists("Tovin connector tasks-here", "SIGN_IN"), true);
    EXPECT_EQ(ConnectorConfigFile::load(file), std::vector<ConnectorConfig>{app.config()});

    // Signed in but not kept: the keyring's sentence, and no entry.
    store->setFailAdds(true);
    app.id = "tasks-there";
    EXPECT_EQ(connector.connect(app), Outcome::failed("The keyring is locked."));
    EXPECT_EQ(namesIn(file), std::vector<std::string>{"tasks-here"});

    // A broken address, and a sign-in that fails.
    app.setup = CatalogApp::SignIn{"not an address", std::nullopt};
    EXPECT_EQ(connector.connect(app), Outcome::failed("That app’s address is wrong"));
    app.setup = CatalogApp::SignIn{oauth.url("/missing"), std::nullopt};
    const Outcome failed = connector.connect(app);
    EXPECT_EQ(failed.kind, Outcome::Kind::failed);
    EXPECT_EQ(failed.message.rfind("Couldn’t connect Tasks Here: ", 0), 0u) << failed.message;
}

}  // namespace
}  // namespace tovin
