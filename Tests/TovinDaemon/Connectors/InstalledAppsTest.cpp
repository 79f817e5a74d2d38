#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "TovinDaemon/Connectors/DesktopPermissions.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class InstalledAppsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tovin-apps-" + std::to_string(getpid()));
        fs::remove_all(root);
        entry("home", "word.desktop", "Microsoft Word");
        entry("home", "teams.desktop", "Microsoft Go");
        entry("home", "tovin.desktop", "Tovin");
        entry("home", "qt.desktop", "Qt");
        entry("home", "gimp.desktop", "GNU Image Manipulation Program");
        entry("system", "gimp.desktop", "GIMP");
        entry("system", "mail.desktop", "Mail");
        entry("system", "other.desktop", "Tovin Helper");
        entry("system", "hidden.desktop", "Hidden App", "NoDisplay=true\n");
        entry("system", "gone.desktop", "Gone App", "Hidden=true\n");
        entry("system", "link.desktop", "Web Link", "", "Link");
        entry("system", "shout.DESKTOP", "Shouting App");
    }
    void TearDown() override { fs::remove_all(root); }

    void entry(const std::string& folder, const std::string& file, const std::string& name,
               const std::string& extra = "", const std::string& type = "Application") {
        fs::create_directories(root / folder / "applications");
        std::ofstream(root / folder / "applications" / file)
            << "[Desktop Entry]\nType=" << type << "\nName=" << name << "\n"
            << extra << "[Desktop Action new]\nName=New Window\n";
    }

    std::vector<std::string> read() const {
        const std::map<std::string, std::string> variables = {
            {"XDG_DATA_HOME", (root / "home").string()},
            {"XDG_DATA_DIRS", (root / "system").string() + ":" + (root / "system").string()}};
        return InstalledApps::read([variables](const std::string& name) {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt
                                            : std::optional<std::string>(found->second);
        });
    }

    fs::path root;
};

TEST_F(InstalledAppsTest, ListsTheNamesOfTheDesktopsShownApps) {
    EXPECT_EQ(read(),
              (std::vector<std::string>{"GNU Image Manipulation Program", "Mail", "Microsoft Go",
                                        "Microsoft Word", "Tovin Helper", "Word"}));
}

TEST_F(InstalledAppsTest, FindsAppNamesAsWholeWords) {
    const std::vector<std::string> names = {"Mail", "Visual Studio Code", "Zoë"};
    const struct {
        std::string text;
        bool mentioned;
    } cases[] = {
        {"open MAIL please", true},   {"start visual-studio code", true}, {"call zoe on it", true},
        {"check the Mailbox", false}, {"visual studio", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstalledApps::mentioned(c.text, names), c.mentioned) << c.text;
    }
    EXPECT_FALSE(InstalledApps::mentioned("open Mail", {}));
}

TEST(DesktopPermissionsTest, KeepsAndNamesWhatTheToolsNeed) {
    const std::vector<ConnectorTool> tools = {
        {.connector = "mac-apps", .name = "open"},  {.connector = "calendar", .name = "list"},
        {.connector = "reminders", .name = "add"},  {.connector = "github", .name = "issues"},
        {.connector = "mac-apps", .name = "click"}, {.connector = "calendar", .name = "add"},
    };
    const auto names = [](const std::vector<ConnectorTool>& kept) {
        std::vector<std::string> found;
        for (const ConnectorTool& tool : kept) {
            found.push_back(tool.connector + "." + tool.name);
        }
        return found;
    };
    const DesktopPermissions all{};
    EXPECT_EQ(all.usable(tools).size(), tools.size());
    EXPECT_TRUE(all.missing(tools).empty());
    const DesktopPermissions noCalendar{true, false, true};
    EXPECT_EQ(names(noCalendar.usable(tools)),
              (std::vector<std::string>{"mac-apps.open", "reminders.add", "github.issues",
                                        "mac-apps.click"}));
    EXPECT_EQ(noCalendar.missing(tools), std::vector<std::string>{"Calendar"});
    const DesktopPermissions none{false, false, false};
    EXPECT_EQ(names(none.usable(tools)), std::vector<std::string>{"github.issues"});
    EXPECT_EQ(none.missing(tools),
              (std::vector<std::string>{"Accessibility", "Calendar", "Reminders"}));
    EXPECT_TRUE(none.missing({tools[3]}).empty());
}

TEST(DesktopPermissionsTest, CountsAccessibilityAsGivenUntilItIsRefused) {
    EXPECT_EQ(DesktopPermissions::given(false), (DesktopPermissions{true, true, true}));
    DesktopPermissions::setAccessibilityRefused(true);
    EXPECT_EQ(DesktopPermissions::given(false), (DesktopPermissions{false, true, true}));
    EXPECT_EQ(DesktopPermissions::given(true), (DesktopPermissions{true, true, true}));
    DesktopPermissions::setAccessibilityRefused(false);
    EXPECT_TRUE(DesktopPermissions::given(false).accessibility);
}

}  // namespace
}  // namespace tovin
