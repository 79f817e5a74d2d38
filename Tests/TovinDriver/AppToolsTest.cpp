#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "AppTools.h"

namespace tovin::driver {
namespace {

TEST(AppToolsTest, RolesReadInTheConnectorsVocabulary) {
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"push button", {"AXButton", ""}},
        {"text", {"AXTextField", ""}},
        {"password text", {"AXTextField", "AXSecureTextField"}},
        {"menu bar", {"AXMenuBar", ""}},
        {"menu", {"AXMenu", ""}},
        {"menu item", {"AXMenuItem", ""}},
        {"table row", {"AXRow", ""}},
        {"table cell", {"AXCell", ""}},
        {"file chooser", {"AXFileChooser", ""}},
        {"check box", {"AXCheckBox", ""}},
        {"page tab list", {"AXPageTabList", ""}},
        {"frame", {"AXFrame", ""}},
    };
    for (const auto& [atspi, expected] : cases) {
        EXPECT_EQ(axRoleFor(atspi), expected) << atspi;
    }
}

TEST(AppToolsTest, MenuTitlesCompareWithoutCaseMnemonicsOrEllipsis) {
    EXPECT_EQ(menuTitleKey("_File"), "file");
    EXPECT_EQ(menuTitleKey("&Save As…"), "save as");
    EXPECT_EQ(menuTitleKey("Open..."), "open");
    EXPECT_EQ(menuTitleKey("Fish && Chips"), "fish & chips");
    EXPECT_EQ(menuTitleKey("STRASSE"), menuTitleKey("straße"));
    EXPECT_EQ(menuTitleKey(""), "");
}

TEST(AppToolsTest, ExecLinesNameTheirProgram) {
    EXPECT_EQ(execProgram("/usr/bin/gedit %U"), "gedit");
    EXPECT_EQ(execProgram("fixture_app"), "fixture_app");
    EXPECT_EQ(execProgram("\"/opt/My App/run\" --x"), "run");
    EXPECT_EQ(execProgram(""), "");
}

}  // namespace
}  // namespace tovin::driver
