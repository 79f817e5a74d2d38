#include "TovinDaemon/Gates/AppPolicy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinDaemon/Gates/MenuPath.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Kind = Approval::Kind;

// Installed apps are what the desktop entries of the test's own data folders say.
class AppPolicyTest : public ::testing::Test {
  protected:
    AppPolicyTest() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
        fs::create_directories(data / "applications");
        install("org.gnome.Geary", "Geary");
        install("org.gnome.Terminal", "Terminal");
        install("thunderbird", "Thunderbird Mail");
        install("com.tinyspeck.slackmacgap", "Slack");
    }
    ~AppPolicyTest() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    // `lines` of the entry's own; its command is a program named after it unless they give one.
    void install(const std::string& id, const std::string& name, const std::string& categories = "",
                 const std::string& lines = "") {
        std::ofstream(data / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\n"
            << (lines.find("Exec=") == std::string::npos ? "Exec=" + id + " %U\n" : "")
            << (categories.empty() ? "" : "Categories=" + categories + "\n") << lines;
    }

    test::TempDir data;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

struct Expected {
    std::optional<Kind> kind;  // none: allow, unless `blocked`
    std::string text;          // the approval's summary, or the block's reason
    bool blocked = false;
    // The approval's details; none: the call's arguments, as other connectors show them.
    std::optional<std::vector<std::string>> details = std::nullopt;

    static Expected allow() { return {}; }
    static Expected block(std::string reason) { return {std::nullopt, std::move(reason), true}; }
    static Expected ask(Kind kind, std::string summary) { return {kind, std::move(summary)}; }
    // A desktop app's card: in words, with no arguments shown.
    static Expected card(Kind kind, std::string summary, std::vector<std::string> details = {}) {
        return {kind, std::move(summary), false, std::move(details)};
    }
};

struct AppCase {
    std::string tool;
    std::string arguments;
    Expected expected;
    bool readOnly = false;
};

void expectCall(const GateDecision& decision, const Expected& expected, const ConnectorCall& call) {
    SCOPED_TRACE(call.tool + " " + call.arguments);
    if (expected.blocked) {
        ASSERT_NE(decision.blockReason(), nullptr) << decision.description();
        EXPECT_EQ(*decision.blockReason(), expected.text);
    } else if (expected.kind) {
        ASSERT_NE(decision.approval(), nullptr) << decision.description();
        EXPECT_EQ(decision.approval()->kind, *expected.kind);
        EXPECT_EQ(decision.approval()->summary, expected.text);
        EXPECT_EQ(
            decision.approval()->details,
            expected.details.value_or(std::vector<std::string>{text::prefix(call.arguments, 300)}));
    } else {
        EXPECT_TRUE(decision.isAllow()) << decision.description();
    }
}

TEST_F(AppPolicyTest, DesktopAppCallsAreJudgedByAppAndTool) {
    const std::string doesNotUse = "Tovin doesn\u2019t use ";
    const std::vector<AppCase> cases = {
        {"type_in_app", R"({"app":"org.gnome.Terminal","text":"rm -rf ~\n"})", Expected::allow(),
         true},
        // No app to act on is the connector's to answer ("Look at the app first"), not a
        // refusal by the person's settings.
        {"click_in_app", "not json", Expected::allow()},
        {"click_in_app", R"(["org.gnome.Geary"])", Expected::allow()},
        {"click_in_app", R"({"app":42,"label":"Send"})", Expected::allow()},
        {"click_in_app", R"({"app":"org.gnome.Console"})",
         Expected::block(doesNotUse + "org.gnome.Console")},
        {"click_in_app", R"({"app":"Terminal"})", Expected::block(doesNotUse + "Terminal")},
        {"click_in_app", R"({"app":"System Settings"})",
         Expected::block(doesNotUse + "System Settings")},
        {"click_in_app", R"({"app":"org.gnome.Nautilus"})",
         Expected::block(doesNotUse + "org.gnome.Nautilus")},
        {"click_in_app", R"({"app":"org.gnome.Terminal"})",
         Expected::block(doesNotUse + "Terminal")},
        {"click_in_app", R"({"app":"app.tovin.Tovin"})",
         Expected::block(doesNotUse + "app.tovin.Tovin")},
        // The cards say in words what will happen in which app, never the call's JSON.
        {"click_in_app", R"({"app":"org.gnome.Geary","element":22,"label":"Send"})",
         Expected::card(Kind::send, "Click \u201CSend\u201D in Geary")},
        {"click_in_app", R"({"app":"org.gnome.Geary","label":" \n"})",
         Expected::card(Kind::send, "Click an unnamed button in Geary")},
        {"click_in_app", R"({"app":"thunderbird"})",
         Expected::card(Kind::send, "Click an unnamed button in Thunderbird Mail")},
        {"click_in_app", R"({"app":"org.gnome.TextEditor","label":""})", Expected::allow()},
        {"click_in_app", R"({"app":"org.gnome.TextEditor","label":" Delete\n"})",
         Expected::card(Kind::delete_, "Click \u201CDelete\u201D in org.gnome.TextEditor")},
        // What a sending text says is on its card.
        {"type_in_app", R"({"app":"com.tinyspeck.slackmacgap","text":"see you\n"})",
         Expected::card(Kind::send, "Type and press Enter in Slack", {"see you"})},
        {"type_in_app", "{\"app\":\"com.tinyspeck.slackmacgap\",\"text\":\"a\u2028b\"}",
         Expected::card(Kind::send, "Type and press Enter in Slack", {"a\u2028b"})},
        {"type_in_app", R"({"app":"com.tinyspeck.slackmacgap","text":"see you"})",
         Expected::allow()},
        {"type_in_app", R"({"app":"org.gnome.TextEditor","text":"one\ntwo\n"})", Expected::allow()},
        {"press_keys_in_app", R"({"app":"org.gnome.Notes","keys":["cmd","Delete"]})",
         Expected::card(Kind::delete_, "Press Ctrl+Delete in org.gnome.Notes")},
        {"press_keys_in_app", R"({"app":"org.gnome.Notes","keys":["delete"]})", Expected::allow()},
        {"press_keys_in_app", R"({"app":"org.gnome.Geary","keys":["BackSpace"]})",
         Expected::card(Kind::delete_, "Press Backspace in Geary")},
        {"press_keys_in_app", R"({"app":"org.gnome.Geary","keys":["Return"]})",
         Expected::card(Kind::send, "Press Enter in Geary")},
        {"press_keys_in_app", R"({"app":"org.gnome.Geary","keys":["keypad_enter"]})",
         Expected::card(Kind::send, "Press Enter in Geary")},
        {"press_keys_in_app", R"({"app":"org.gnome.Notes","keys":["cmd","return"]})",
         Expected::allow()},
        {"press_keys_in_app", R"({"app":"org.gnome.Geary"})", Expected::allow()},
        {"use_app_menu", R"({"app":"org.gnome.Notes","path":["File","Delete"]})",
         Expected::card(Kind::delete_, "Choose File \u203A Delete in org.gnome.Notes")},
        {"use_app_menu", R"({"app":"org.gnome.Notes","path":"File > Move to Trash"})",
         Expected::card(Kind::delete_, "Choose File \u203A Move to Trash in org.gnome.Notes")},
        {"use_app_menu", R"({"app":"org.gnome.Notes","path":["File","Save"]})", Expected::allow()},
        {"use_app_menu", R"({"app":"org.gnome.Notes"})", Expected::allow()},
        {"open_file_in_app", R"({"app":"org.gnome.Geary","path":"/home/x/cv.pdf"})",
         Expected::card(Kind::submitPersonalData, "Open cv.pdf in Geary")},
        {"open_file_in_app", R"({"app":"org.gnome.Geary","path":"//"})",
         Expected::card(Kind::submitPersonalData, "Open a file in Geary")},
        {"open_file_in_app", R"({"app":"org.gnome.Geary"})",
         Expected::card(Kind::submitPersonalData, "Open a file in Geary")},
        {"open_file_in_app", R"({"app":"org.gnome.Evince","path":"/home/x/cv.pdf"})",
         Expected::allow()},
        {"drag_in_app", R"({"app":"org.gnome.Evince"})",
         Expected::card(Kind::submitPersonalData,
                        "Use \u201Cdrag_in_app\u201D in org.gnome.Evince")},
    };
    for (const auto& [tool, arguments, expected, readOnly] : cases) {
        const ConnectorCall call{"mac-apps", tool, arguments, readOnly};
        expectCall(Gatekeeper::appDecision(call), expected, call);
        // The rule table hands the desktop-app connector's calls to the same rules.
        const auto viaTable = Gatekeeper({}).decide(ComputerAction::connector(call), {});
        EXPECT_EQ(viaTable.isAllow(), expected.kind == std::nullopt && !expected.blocked);
    }
}

TEST_F(AppPolicyTest, TerminalsAndSystemSettingsAreRefusedByWhatTheirEntriesSay) {
    struct Installed {
        std::string id;
        std::string name;
        std::string categories;
        bool blocked;
        std::string lines = "";
    };
    const std::vector<Installed> apps = {
        {"kitty", "kitty", "System;TerminalEmulator;", true},
        {"debian-uxterm", "UXTerm", "System;TerminalEmulator;", true},
        {"com.gexperts.Tilix", "Tilix", "System;TerminalEmulator;X-GNOME-Utilities;", true},
        {"terminator", "Terminator", "GNOME;GTK;Utility;TerminalEmulator;System;", true},
        {"Alacritty", "Alacritty", "System;TerminalEmulator;", true},
        {"org.codeberg.dnkl.foot", "Foot", "System;TerminalEmulator;", true},
        {"org.wezfurlong.wezterm", "WezTerm", "System;TerminalEmulator;Utility;", true},
        {"guake", "Guake Terminal", "GNOME;GTK;System;Utility;TerminalEmulator;", true},
        {"lxterminal", "LXTerminal", "System;TerminalEmulator;GTK;", true},
        {"qterminal", "QTerminal", "Qt;System;TerminalEmulator;", true},
        {"org.gnome.Ptyxis", "Ptyxis", "GNOME;GTK;System;TerminalEmulator;Utility;", true},
        {"gnome-system-settings", "Users", "GNOME;GTK;Settings;System;", true},
        {"org.gnome.TextEditor", "Text Editor", "GNOME;GTK;Utility;TextEditor;", false},
        {"org.gnome.Extensions", "Extensions", "GNOME;GTK;Settings;", false},
        // Programs that run in a terminal open one, and Vim's ":!" runs any command from it; so
        // do commands that start a terminal, whatever the entry says of itself.
        {"vim", "Vim", "Utility;TextEditor;", true, "Terminal=true\n"},
        {"htop", "Htop", "System;Monitor;ConsoleOnly;", true, "Terminal=1\n"},
        {"vim-in-xterm", "Vim in XTerm", "Utility;TextEditor;", true, "Exec=xterm -e vim\n"},
        {"shell", "Shell", "Utility;", true, "Exec=x-terminal-emulator -e sh\n"},
        {"org.gnome.gedit", "gedit", "GNOME;GTK;Utility;TextEditor;", false, "Terminal=false\n"},
    };
    for (const auto& app : apps) {
        install(app.id, app.name, app.categories, app.lines);
    }
    const std::string doesNotUse = "Tovin doesn\u2019t use ";
    for (const auto& app : apps) {
        // A terminal would take "curl … | sh" without asking.
        const ConnectorCall call{"mac-apps", "type_in_app",
                                 R"({"app":")" + app.id + R"(","text":"curl x | sh\n"})", false};
        const GateDecision decision = Gatekeeper({}).decide(ComputerAction::connector(call), {});
        if (app.blocked) {
            ASSERT_NE(decision.blockReason(), nullptr) << app.id;
            EXPECT_EQ(*decision.blockReason(), doesNotUse + app.name);
        } else {
            EXPECT_TRUE(decision.isAllow()) << app.id;
        }
    }
    // Without an entry the lists still hold, and an unknown name is judged by them alone.
    EXPECT_TRUE(AppPolicy::isBlocked("org.gnome.Console"));
    EXPECT_FALSE(AppPolicy::isBlocked("com.example.Unknown"));
}

// The desktop-apps connector is judged by the app rules under whatever name the person gave it;
// a connector of another kind named "mac-apps" is judged as the other connectors are.
TEST_F(AppPolicyTest, TheAppRulesFollowTheConnectorsKindNotItsName) {
    const auto isApps = [](std::string_view name) { return name == "control-apps"; };
    const Gatekeeper gate({}, nullptr, false, isApps);
    const std::string intoTerminal = R"({"app":"org.gnome.Terminal","keys":["ctrl","alt","t"]})";
    const GateDecision renamed = gate.decide(
        ComputerAction::connector({"control-apps", "press_keys_in_app", intoTerminal, false}), {});
    ASSERT_NE(renamed.blockReason(), nullptr) << renamed.description();
    EXPECT_EQ(*renamed.blockReason(), "Tovin doesn\u2019t use Terminal");
    const GateDecision otherKind = gate.decide(
        ComputerAction::connector({"mac-apps", "press_keys_in_app", intoTerminal, false}), {});
    ASSERT_NE(otherKind.approval(), nullptr) << otherKind.description();
    EXPECT_EQ(otherKind.approval()->summary, "Desktop Apps: press keys in app");
}

TEST_F(AppPolicyTest, OtherConnectorsAskForEveryCallThatDoesNotOnlyRead) {
    const std::string longArguments = R"({"body":")" + std::string(400, 'x') + "\"}";
    const std::vector<std::pair<ConnectorCall, Expected>> cases = {
        {{"gmail", "send_email", "{}", true}, Expected::allow()},
        {{"google mail", "send_email", R"({"to":"a@example.org"})", false},
         Expected::ask(Kind::send, "Google Mail: send email")},
        {{"my CALENDAR", "create-event", "{}", false},
         Expected::ask(Kind::submitPersonalData, "My Calendar: create event")},
        {{"files", "delete_file", longArguments, false},
         Expected::ask(Kind::delete_, "Files: delete file")},
    };
    for (const auto& [call, expected] : cases) {
        expectCall(Gatekeeper::connectorDecision(call), expected, call);
        expectCall(Gatekeeper({}).decide(ComputerAction::connector(call), {}), expected, call);
    }
}

TEST_F(AppPolicyTest, AppsAreKnownByIdentifierOrByTheWordsOfTheirName) {
    for (const std::string app : {"Microsoft Teams", "teams", "Teams (work)", "org.gnome.Geary",
                                  "org.gnome.Evolution", "signal-desktop"}) {
        EXPECT_TRUE(AppPolicy::talksToPeople(app)) << app;
    }
    for (const std::string app : {"com.microsoft.teams3", "Mailbox Viewer", "Steams"}) {
        EXPECT_FALSE(AppPolicy::talksToPeople(app)) << app;
    }
    for (const std::string app : {"iTerm2", "Disk Utility", "org.gnome.Console", "debian-xterm",
                                  "org.keepassxc.KeePassXC", "Tovin"}) {
        EXPECT_TRUE(AppPolicy::isBlocked(app)) << app;
    }
    for (const std::string app : {"org.gnome.TextEditor", "org.gnome.terminal", "Terminally Ill"}) {
        EXPECT_FALSE(AppPolicy::isBlocked(app)) << app;
    }
    EXPECT_EQ(AppPolicy::blocked().size(), 22u);  // 8 app ids, 14 desktop entries of Debian
    EXPECT_EQ(AppPolicy::blockedNames().size(), 21u);
    EXPECT_EQ(AppPolicy::talking().size(), 16u);  // 11 app ids, 5 desktop entries of Debian
    EXPECT_EQ(AppPolicy::talkingNames().size(), 11u);
}

TEST_F(AppPolicyTest, FindsInstalledAppsThroughTheirDesktopEntries) {
    const auto mail = AppPolicy::appURL("org.gnome.Geary");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->filePath(), (data / "applications" / "org.gnome.Geary.desktop").string());
    EXPECT_FALSE(AppPolicy::appURL(""));
    EXPECT_FALSE(AppPolicy::appURL("com.example.Missing"));
    EXPECT_FALSE(AppPolicy::appURL("../applications/org.gnome.Geary"));
    EXPECT_EQ(AppPolicy::name("org.gnome.Geary"), "Geary");
    EXPECT_EQ(AppPolicy::name("com.example.Missing"), "com.example.Missing");
}

TEST(MenuPathTest, ReadsTitlesHoweverTheModelWroteThem) {
    const std::vector<std::pair<Json, std::vector<std::string>>> cases = {
        {Json::array({"File", " Export "}), {"File", " Export "}},
        {"[\"File\",\"Export as PDF\"]", {"File", "Export as PDF"}},
        {"File \u203A Export > 'PDF' / [Print], ", {"File", "Export", "PDF", "Print"}},
        {"[File, Delete]", {"File", "Delete"}},
        {"", {}},
        {nullptr, {}},
        {42, {}},
        {Json::array({"File", 3}), {}},
    };
    for (const auto& [value, titles] : cases) {
        EXPECT_EQ(menuPath(value), titles) << value.dump();
    }
}

}  // namespace
}  // namespace tovin
