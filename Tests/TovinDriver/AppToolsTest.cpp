#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include <atspi/atspi.h>

#include <optional>
#include <vector>

#include "AppTools.h"
#include "AppToolsParts.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace tovin::driver {
namespace {

TEST(AppToolsTest, MenuTitlesCompareWithoutCaseMnemonicsOrEllipsis) {
    EXPECT_EQ(menuTitleKey("_File"), "file");
    EXPECT_EQ(menuTitleKey("&Save As…"), "save as");
    EXPECT_EQ(menuTitleKey("Open..."), "open");
    EXPECT_EQ(menuTitleKey("Fish && Chips"), "fish & chips");
    EXPECT_EQ(menuTitleKey("STRASSE"), menuTitleKey("straße"));
    EXPECT_EQ(menuTitleKey(""), "");
    // GTK 3's items with a shortcut: the title, a gap, the shortcut (empty before it opens).
    EXPECT_EQ(menuTitleKey("Find and Replace...      "), "find and replace");
    EXPECT_EQ(menuTitleKey("Save As...      Shift+Ctrl+S"), "save as");
    EXPECT_EQ(menuTitleKey("Quit\tCtrl+Q"), "quit");
    EXPECT_EQ(menuTitleKey("  Open  "), "open");
    EXPECT_EQ(menuTitleKey("   "), "");
}

// The action that presses an element, however its toolkit names it.
TEST(AppToolsTest, ThePressActionByAnyToolkitsName) {
    const std::vector<std::pair<std::vector<std::string>, std::optional<int>>> cases = {
        {{"click"}, 0},
        {{"SetFocus", "Press"}, 1},    // Qt
        {{"SetFocus", "Toggle"}, 1},   // Qt's check box
        {{"activate", "click"}, 1},    // a click before an activation
        {{""}, 0},                     // one action, its name not come
        {{"", ""}, std::nullopt},      // which of two, unnamed, can't be told
        {{"SetFocus"}, std::nullopt},  // nothing that presses
        {{}, std::nullopt},
    };
    for (const auto& [names, expected] : cases) {
        EXPECT_EQ(appsPressAction(names), expected) << ::testing::PrintToString(names);
    }
}

TEST(AppToolsTest, ExecLinesNameTheirProgram) {
    EXPECT_EQ(execProgram("/usr/bin/gedit %U"), "gedit");
    EXPECT_EQ(execProgram("fixture_app"), "fixture_app");
    EXPECT_EQ(execProgram("\"/opt/My App/run\" --x"), "run");
    EXPECT_EQ(execProgram(""), "");
}

// GTK 4 names an element that has none by its widget's type, and a button by its mnemonic label
// and its label: neither is what a person reads. A label's own text stays, whatever it looks like.
TEST(AppToolsTest, ElementNamesAreWhatAPersonReads) {
    struct Case {
        std::string name;
        std::optional<std::string> text;
        bool gtk;
        std::string said;
    };
    for (const Case& c : std::vector<Case>{
             {"GtkToggleButton", std::nullopt, true, ""},
             {"EditorSourceView", std::string(""), true, ""},
             {"PowerPoint", std::string("PowerPoint"), true, "PowerPoint"},
             {"GtkToggleButton", std::nullopt, false, "GtkToggleButton"},
             {"Send to courier", std::nullopt, true, "Send to courier"},
             {"_Retry Retry", std::nullopt, true, "Retry"},
             {"4 4", std::nullopt, true, "4"},
             {"Save As", std::nullopt, true, "Save As"},
             // A word of capitals is a name, not a type's.
             {"OK", std::nullopt, true, "OK"},
             {"PDF", std::nullopt, true, "PDF"},
             {"MR2", std::nullopt, true, "MR2"},
         }) {
        EXPECT_EQ(elementName(c.name, c.text, c.gtk), c.said) << c.name;
    }
}

// What a person sees of an element's state, in words: a check box is checked or not, a control
// without the usable marks is disabled only where the toolkit gives them, a field that can't be
// typed into is read-only, a password field says only whether it holds anything.
// A document's read-back compares the paragraphs that changed: a line typed in the middle, two
// paragraphs run together, a paragraph split, and paragraphs alike around the change.
TEST(AppToolsTest, TheParagraphsATypingChanged) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines before, after, changed;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, {"a", "b"}, {}},
        {{""}, {"P1", "P2"}, {"P1", "P2"}},
        {{""}, {"P2P1"}, {"P2P1"}},
        {{"a", "", "z"}, {"a", "P1", "P2", "z"}, {"P1", "P2"}},
        {{"x", "x"}, {"x", "x", "x"}, {"x"}},
        {{"a", "b", "c"}, {"a", "c"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appsChangedParagraphs(c.before, c.after), c.changed)
            << ::testing::PrintToString(c.before) << " → " << ::testing::PrintToString(c.after);
    }
}

TEST(AppToolsTest, StatesInWords) {
    const auto bits = [](std::initializer_list<AtspiStateType> states) {
        std::uint64_t set = 0;
        for (const AtspiStateType state : states) {
            set |= std::uint64_t{1} << static_cast<unsigned>(state);
        }
        return set;
    };
    struct Case {
        std::string role;
        std::uint64_t states;
        bool sensitivityKept;
        std::optional<int> length;
        std::vector<std::string> words;
    };
    const std::uint64_t usable = bits({ATSPI_STATE_SENSITIVE, ATSPI_STATE_ENABLED});
    for (const Case& c : std::vector<Case>{
             {"check box", usable, true, std::nullopt, {"unchecked"}},
             {"check box",
              usable | bits({ATSPI_STATE_CHECKED, ATSPI_STATE_FOCUSED}),
              true,
              std::nullopt,
              {"checked", "focused"}},
             {"radio button",
              usable | bits({ATSPI_STATE_INDETERMINATE}),
              true,
              std::nullopt,
              {"mixed"}},
             {"push button", 0, true, std::nullopt, {"disabled"}},
             {"push button", 0, false, std::nullopt, {}},
             {"label", 0, true, std::nullopt, {}},
             {"text", usable | bits({ATSPI_STATE_EDITABLE}), true, std::nullopt, {}},
             {"text", usable, true, std::nullopt, {"read-only"}},
             {"text", usable | bits({ATSPI_STATE_READ_ONLY}), true, std::nullopt, {"read-only"}},
             {"password text", usable | bits({ATSPI_STATE_EDITABLE}), true, 6, {"filled"}},
             {"password text", usable | bits({ATSPI_STATE_EDITABLE}), true, 0, {"empty"}},
             {"push button", usable | bits({ATSPI_STATE_PRESSED}), true, std::nullopt, {"pressed"}},
             {"tree item",
              usable | bits({ATSPI_STATE_EXPANDABLE, ATSPI_STATE_SELECTED}),
              true,
              std::nullopt,
              {"selected", "collapsed"}},
         }) {
        EXPECT_EQ(elementStates(c.role, c.states, c.sensitivityKept, c.length), c.words)
            << c.role << " " << c.states;
    }
}

// A value stays on its line whatever it holds, and a long one is cut.
TEST(AppToolsTest, ValuesStayOnOneLine) {
    EXPECT_EQ(outlineValue("Ada", 10), "\"Ada\"");
    EXPECT_EQ(outlineValue("one\ntwo \"x\" \\ y\r\tz", 100), R"("one\ntwo \"x\" \\ y z")");
    EXPECT_EQ(outlineValue("12×3=36", 4), "\"12×3…\"");
    EXPECT_EQ(outlineValue("", 4), "\"\"");
}

// Only what shows something done counts for a click: the focus moving or a window coming forward
// come of any click anywhere.
TEST(AppToolsTest, ChangesThatShowSomethingDone) {
    EXPECT_TRUE(appsShowsAChange("object:state-changed:checked"));
    EXPECT_TRUE(appsShowsAChange("object:children-changed:add"));
    EXPECT_TRUE(appsShowsAChange("object:text-changed:insert"));
    EXPECT_TRUE(appsShowsAChange("window:create"));
    EXPECT_FALSE(appsShowsAChange("object:state-changed:focused"));
    EXPECT_FALSE(appsShowsAChange("object:state-changed:active"));
    EXPECT_FALSE(appsShowsAChange("window:activate"));
    EXPECT_FALSE(appsShowsAChange("object:text-caret-moved"));
    EXPECT_FALSE(appsShowsAChange("object:bounds-changed"));
}

// A session without an accessibility bus (here: no session bus at all) is told apart from a
// granted one at once, and nothing is switched on to make it answer.
TEST(AppToolsTest, NoAccessibilityBusIsNotGranted) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovin-no-bus", 1);
    X11Desktop desktop;
    X11Input input(desktop);
    AccessibleApps apps;
    DesktopWindows windows(desktop, input, apps);
    ToolTable table;
    addAppTools(table, windows, apps);
    const ToolResult result = table.find("check_permissions")->run({{"prompt", false}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.texts.at(0), "Accessibility: not granted");
    EXPECT_EQ(result.structured.at("accessibility"), false);
}

}  // namespace
}  // namespace tovin::driver
