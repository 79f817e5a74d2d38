#include <gtest/gtest.h>

#include "TovinDaemon/Connectors/AppCatalog.h"

namespace tovin {
namespace {

class AppCatalogTest : public ::testing::Test {
  protected:
    void TearDown() override { AppCatalog::setClientValuesSource({}); }

    static void use(CatalogClientValues values) {
        AppCatalog::setClientValuesSource([values] { return values; });
    }

    static std::vector<std::string> ids(const std::vector<CatalogApp>& apps) {
        std::vector<std::string> found;
        for (const CatalogApp& app : apps) {
            found.push_back(app.id);
        }
        return found;
    }
};

TEST_F(AppCatalogTest, TheDesktopAppsLineNamesOnlyAppsThisDesktopHas) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"Calculator", "Evolution", "Files", "LibreOffice Calc", "LibreOffice Writer",
          "Text Editor", "Thunderbird", "Thunderbird Mail"},
         "Use Thunderbird Mail, Evolution, LibreOffice Calc and other apps. Sending always asks."},
        {{"Microsoft Teams", "Teams", "Text Editor"},
         "Use Teams, Text Editor and other apps. Sending always asks."},
        {{"Files", "Maps"}, "Use the apps on this computer. Sending always asks."},
        {{}, "Use the apps on this computer. Sending always asks."},
    };
    for (const auto& [installed, line] : cases) {
        EXPECT_EQ(AppCatalog::desktopAppsSummary(installed), line);
    }
}

TEST_F(AppCatalogTest, AddsTheSignInEntriesThisBuildHasClientsFor) {
    const std::vector<std::string> eight = {"calendar", "reminders", "mac-apps", "notion",
                                            "todoist",  "linear",    "github",   "stripe"};
    const struct {
        CatalogClientValues values;
        std::vector<std::string> ids;
        bool gitHubSignIn;
        std::vector<std::string> categories;
    } cases[] = {
        {{}, eight, false, {"Desktop", "Productivity", "Work", "Finance"}},
        {{"gh-id", "", std::nullopt, std::nullopt},
         eight,
         false,
         {"Desktop", "Productivity", "Work", "Finance"}},
        {{"gh-id", "gh-secret", "g-id", std::nullopt},
         {"calendar", "reminders", "mac-apps", "notion", "todoist", "linear", "github", "stripe",
          "gmail", "google-calendar", "google-drive"},
         true,
         {"Desktop", "Productivity", "Work", "Finance", "Google"}},
    };
    for (const auto& c : cases) {
        use(c.values);
        const std::vector<CatalogApp> all = AppCatalog::all();
        EXPECT_EQ(ids(all), c.ids);
        EXPECT_EQ(AppCatalog::categories(), c.categories);
        EXPECT_EQ(all.at(6).needsKey(), !c.gitHubSignIn);
        EXPECT_EQ(AppCatalog::named("GITHUB")->needsKey(), !c.gitHubSignIn);
    }
    const std::vector<CatalogApp> eleven = AppCatalog::all();
    const auto* signIn = std::get_if<CatalogApp::SignIn>(&eleven.at(6).setup);
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->url.ends_with("/mcp/"));
    EXPECT_EQ(signIn->client->scopes, (std::vector<std::string>{"repo", "read:org"}));
    EXPECT_EQ(signIn->client->token.string(), "https://github.com/login/oauth/access_token");
    const auto* gmail = std::get_if<CatalogApp::SignIn>(&eleven.at(8).setup);
    ASSERT_NE(gmail, nullptr);
    EXPECT_EQ(gmail->client->secret, std::nullopt);
    EXPECT_TRUE(gmail->client->scopes.at(0).ends_with("/auth/gmail.modify"));
}

TEST_F(AppCatalogTest, FindsEntriesByNameAndSearch) {
    use({"", "", "g-id", "g-secret"});
    const struct {
        std::string name;
        std::optional<std::string> id;
    } cases[] = {
        {"  Desktop Apps \n", "mac-apps"},
        {"google", "google-calendar"},
        {"app", "mac-apps"},
        {"calendar", "calendar"},
        {"GITHUB", "github"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"dropbox", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = AppCatalog::named(c.name);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.name;
    }
    EXPECT_EQ(ids(AppCatalog::search(" work ")), (std::vector<std::string>{"linear", "github"}));
    EXPECT_EQ(AppCatalog::search("").size(), 11U);
    EXPECT_EQ(ids(AppCatalog::search("TASKS")), (std::vector<std::string>{"todoist"}));
}

TEST_F(AppCatalogTest, TellsWhetherARequestNamesAnEntry) {
    const struct {
        std::string text;
        bool withGoogle;
        bool mentioned;
    } cases[] = {
        {"put it in the Google Drive folder", true, true},
        {"put it in the Google Drive folder", false, false},
        {"check my GitHub issues", false, true},
        {"bill them with STRIPE", false, true},
        {"count the stripes", false, false},
        {"open the calendars", false, false},
        {"use mac-apps for it", false, false},
        {"use the desktop apps", false, true},
    };
    for (const auto& c : cases) {
        use(c.withGoogle ? CatalogClientValues{std::nullopt, std::nullopt, "g-id", std::nullopt}
                         : CatalogClientValues{});
        EXPECT_EQ(AppCatalog::mentioned(c.text), c.mentioned) << c.text;
    }
}

TEST_F(AppCatalogTest, TurnsEntriesIntoConnectorConfigurations) {
    const auto config = [](const char* id) { return AppCatalog::named(id)->config(); };
    const ConnectorConfig linear = config("linear");
    EXPECT_EQ(linear.name, "linear");
    EXPECT_TRUE(linear.command.empty() && linear.arguments.empty());
    EXPECT_EQ(linear.secrets, std::vector<std::string>{"API_KEY"});
    EXPECT_TRUE(linear.url && linear.url->ends_with("/mcp"));
    EXPECT_EQ(linear.builtIn, std::nullopt);
    EXPECT_EQ(linear.signIn, std::nullopt);
    EXPECT_EQ(config("mac-apps"), (ConnectorConfig{.name = "mac-apps", .builtIn = "apps"}));
    const ConnectorConfig notion = config("notion");
    EXPECT_EQ(notion.signIn, true);
    EXPECT_TRUE(notion.secrets.empty());
    const CatalogApp local{"tool", "Tool",
                           "Work", "",
                           "",     CatalogApp::Command{"/bin/tool", {"-x"}, "TOOL_KEY", "tool"}};
    EXPECT_TRUE(local.needsKey());
    EXPECT_EQ(
        local.config(),
        (ConnectorConfig{
            .name = "tool", .command = "/bin/tool", .arguments = {"-x"}, .secrets = {"TOOL_KEY"}}));
    for (const CatalogApp& app : AppCatalog::apps()) {
        EXPECT_EQ(app.needsKey(), app.id == "linear" || app.id == "github" || app.id == "stripe")
            << app.id;
    }
}

}  // namespace
}  // namespace tovin
