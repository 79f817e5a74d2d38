#include "TovinComputer/Browser/DefaultBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Secrets/DefaultKeyring.h"

#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

struct DefaultBrowserCase {
    std::string name;
    std::string handler;  // the mimeapps.list line's value
    std::string exec;     // of the entry of that name
    std::optional<std::string> bundleID;
    std::string program;  // relative to the bin folder; "" for none
};

TEST(DefaultBrowserTest, FindsTheDefaultWhenTovinCanDriveIt) {
    const std::vector<DefaultBrowserCase> cases = {
        {"chromium", "chromium.desktop;", "chromium %U", "org.chromium.Chromium", "chromium"},
        {"edge quoted", "microsoft-edge.desktop", "\"microsoft-edge\" --flag %U",
         "com.microsoft.edgemac", "microsoft-edge"},
        {"firefox", "firefox-esr.desktop;chromium.desktop", "firefox-esr %u", std::nullopt, ""},
        {"missing entry first", "gone.desktop;chromium.desktop", "chromium %U",
         "org.chromium.Chromium", "chromium"},
        {"not on PATH", "brave-browser.desktop", "brave-browser %U", std::nullopt, ""},
    };
    for (const DefaultBrowserCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path applications = dir / "data/applications";
        fs::create_directories(applications);
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "bin");
        const std::string first = c.handler.substr(0, c.handler.find(".desktop"));
        for (const std::string& id : {first, std::string("chromium")}) {
            if (id == "gone") {
                continue;
            }
            files::writeAtomically(applications / (id + ".desktop"),
                                   "[Desktop Entry]\nName=" + id +
                                       "\nExec=" + (id == first ? c.exec : "chromium %U") + "\n");
        }
        for (const std::string program : {"chromium", "microsoft-edge", "firefox-esr"}) {
            files::writeAtomically(dir / "bin" / program, "#!/bin/sh\n", 0700);
        }
        files::writeAtomically(dir / "config/mimeapps.list",
                               "[Added Associations]\nx-scheme-handler/https=firefox-esr.desktop\n"
                               "[Default Applications]\nx-scheme-handler/https=" +
                                   c.handler + "\n");
        const std::map<std::string, std::string> variables = {
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_CONFIG_DIRS", (dir / "none").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_DATA_DIRS", (dir / "none").string()},
            {"PATH", (dir / "bin").string()}};
        const auto environment = [&](const std::string& name) -> std::optional<std::string> {
            auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        };
        const auto browser = DefaultBrowser::current(environment);
        if (!c.bundleID) {
            EXPECT_EQ(browser, std::nullopt);
        } else {
            EXPECT_EQ(browser, (DefaultBrowser{*c.bundleID, dir / "bin" / c.program}));
        }
    }
}

TEST(DefaultBrowserTest, StartsWithAPrivateProfile) {
    const fs::path folder = DefaultBrowser::profileFolder("tovin", "com.brave.Browser");
    EXPECT_EQ(folder,
              AppPaths::current().applicationSupport() / "Browsers/com.brave.Browser/tovin");
    std::vector<std::string> expected = {
        "--user-data-dir=/home/a/Application Support/Tovin/p", "--remote-debugging-pipe",
        "--no-first-run", "--no-default-browser-check",
        secrets::defaultKeyringIsOpen() ? "--password-store=gnome-libsecret"
                                        : "--password-store=basic"};
    if (::geteuid() == 0) {
        expected.push_back("--no-sandbox");
    }
    // The display system is the session's, named rather than left to the browser's guess.
    expected.push_back("--ozone-platform=x11");
    expected.push_back("--no-startup-window");
    const DesktopEntries::Environment onX11 = [](const std::string& name) {
        return name == "DISPLAY" ? std::optional<std::string>(":1") : std::nullopt;
    };
    EXPECT_EQ(DefaultBrowser::arguments("/home/a/Application Support/Tovin/p", onX11), expected);
    EXPECT_NE((DefaultBrowser{"org.chromium.Chromium", "/usr/bin/chromium"}),
              (DefaultBrowser{"org.chromium.Chromium", "/usr/lib/chromium/chromium"}));
    EXPECT_EQ(DefaultBrowser::drivable().size(), 6u);
}

}  // namespace
}  // namespace tovin
