// The agent's browser on the desktop Debian installs, GNOME on Wayland: an X11 window on the
// session's XWayland (where it can open behind Tovin's window), a native Wayland one on a Wayland
// session without XWayland, found, bound and driven alike through the browser's own window ids.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "McpServer.h"
#include "Support/GnomeSession.h"
#include "Support/LoopbackServer.h"
#include "Support/ProcFile.h"
#include "Support/TempDir.h"
#include "X11Desktop.h"

namespace tovin::driver {
namespace {

using namespace std::chrono_literals;

nlohmann::json gnomeCall(ToolTable& table, const std::string& tool, nlohmann::json arguments) {
    arguments["session"] = "tovin";
    return table.find(tool)->run(arguments).structured;
}

TEST(BrowserOnGnomeTest, StartsOnXWaylandOrWaylandAndIsBoundAndDriven) {
    if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::GnomeSession gnome;
    ASSERT_TRUE(gnome.started()) << gnome.failure();
    const test::GnomeSession::Use use(gnome);
    test::LoopbackServer server;
    server.reply("GET", "/Hello.html",
                 test::LoopbackReply::text("<!doctype html><title>Hello</title><p>Hello, GNOME"));

    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "a Wayland session without XWayland" : "the GNOME session");
        if (wayland) {
            ::unsetenv("DISPLAY");
        }
        const test::TempDir data;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        X11Desktop desktop;
        AgentBrowsers browsers{desktop, ::getpid()};
        ToolTable table;
        addBrowserTools(table, browsers);

        const pid_t pid = gnomeCall(table, "browser_prepare",
                                    {{"allow_launch", true},
                                     {"profile", {{"mode", "isolated_named"}, {"name", "tovin"}}}})
                              .at("prepared_pid")
                              .get<pid_t>();
        std::string commandLine = test::procFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        EXPECT_NE(commandLine.find(wayland ? "--ozone-platform=wayland" : "--ozone-platform=x11"),
                  std::string::npos)
            << commandLine;

        // Its window, from the browser itself: on Wayland without a place nobody knows.
        std::optional<nlohmann::json> window;
        for (int attempt = 0; attempt < 200 && !window; ++attempt) {
            const nlohmann::json listed = gnomeCall(table, "browser_windows", {{"pid", pid}});
            for (const auto& each : listed.at("windows")) {
                if (each["bounds"]["height"].get<int>() > 200) {
                    window = each;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window) << "no window of the browser";
        EXPECT_EQ((*window)["bounds"].contains("x"), !wayland) << window->dump();

        const nlohmann::json binding = gnomeCall(
            table, "get_browser_state", {{"pid", pid}, {"window_id", (*window)["window_id"]}});
        EXPECT_EQ(binding.at("binding_quality"), "exact");
        ASSERT_EQ(binding.at("mutation_allowed"), true);
        const std::string tab = binding.at("target_id");
        gnomeCall(table, "browser_navigate",
                  {{"target_id", tab}, {"tab_id", tab}, {"url", server.url("/Hello.html")}});
        const nlohmann::json page =
            gnomeCall(table, "get_browser_state",
                      {{"target_id", tab}, {"tab_id", tab}, {"snapshot_format", "semantic_v2"}});
        EXPECT_NE(page.at("outline").get<std::string>().find("Hello, GNOME"), std::string::npos)
            << page.dump();
        if (wayland) {
            std::filesystem::create_directories(TOVIN_SCREENSHOT_DIR);
            gnome.screenshot(std::filesystem::path(TOVIN_SCREENSHOT_DIR) /
                             "browser-on-gnome-wayland.png");
        }
        ::kill(-pid, SIGTERM);
        ::setenv("DISPLAY", gnome.x11Display().c_str(), 1);
    }
}

}  // namespace
}  // namespace tovin::driver
