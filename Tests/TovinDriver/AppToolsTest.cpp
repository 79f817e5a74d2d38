#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "AppTools.h"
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
}

TEST(AppToolsTest, ExecLinesNameTheirProgram) {
    EXPECT_EQ(execProgram("/usr/bin/gedit %U"), "gedit");
    EXPECT_EQ(execProgram("fixture_app"), "fixture_app");
    EXPECT_EQ(execProgram("\"/opt/My App/run\" --x"), "run");
    EXPECT_EQ(execProgram(""), "");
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
