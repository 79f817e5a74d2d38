#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "Support/FocusLock.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinDaemon/Connectors/DesktopPermissions.h"

namespace tovin {
namespace {

// The desktop-apps connector over the built driver program, acting on the driver's GTK
// "Fixture Notes" window, installed as a desktop entry in a data folder of the test's own. The
// app is not started here: the connector's first look opens it through the driver.
class AppsThroughTheDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = std::filesystem::temp_directory_path() /
                ("tovin-appsdriver-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data_ / "applications");
        std::ofstream(data_ / "applications" / "fixture-notes.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=/usr/bin/python3 "
            << TOVIN_DRIVER_FIXTURES "/fixture_notes.py\n";
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        // The fixture quits when this test program is gone, so it never outlives a crash.
        ::setenv("TOVIN_FIXTURE_OWNER", std::to_string(::getpid()).c_str(), 1);
    }

    void TearDown() override {
        if (apps_) {
            if (const auto look = apps_->lookAt("fixture-notes"); look && look->pid > 0) {
                ::kill(static_cast<pid_t>(look->pid), SIGTERM);
            }
            apps_->close();
        }
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("TOVIN_FIXTURE_OWNER");
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    DesktopAppControl& connect(std::map<std::string, std::string> environment = {}) {
        DesktopAppControl::Options options;
        options.launch = [environment]() -> std::shared_ptr<DriverLink> {
            return DriverConnection::launch(TOVIN_DRIVER_PROGRAM, {"mcp", "--direct"}, environment);
        };
        apps_ = std::make_unique<DesktopAppControl>(DesktopAppControl::FileResolver{},
                                                    std::move(options));
        return *apps_;
    }

    std::string call(const std::string& tool, const nlohmann::json& arguments) {
        try {
            return apps_->call(tool, arguments.dump(), {});
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }

    // The number of the element labelled `label` in the last look.
    std::int64_t numbered(const std::string& label, const std::string& app = "fixture-notes") {
        const auto look = apps_->lookAt(app);
        if (look) {
            for (const auto& [number, element] : look->elements) {
                if (element.label == label) {
                    return number;
                }
            }
        }
        ADD_FAILURE() << "no element labelled " << label;
        return 0;
    }

    // Looks at the app until its window shows `text`: the app handles an action a moment after
    // the driver sent it.
    std::string lookUntil(const std::string& text, const std::string& app = "fixture-notes") {
        std::string look;
        for (int attempt = 0; attempt < 100; ++attempt) {
            look = call("look_at_app", {{"app", app}});
            if (look.find(text) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return look;
    }

    std::filesystem::path data_;
    std::unique_ptr<DesktopAppControl> apps_;
};

TEST_F(AppsThroughTheDriver, ListLookAndActOnARealWindow) {
    test::DriverFocusLock focus;
    connect();
    EXPECT_NE(call("list_apps", nlohmann::json::object()).find("Fixture Notes — fixture-notes"),
              std::string::npos);

    const std::string first = call("look_at_app", {{"app", "Fixture Notes"}});
    ASSERT_TRUE(first.starts_with("App: Fixture Notes, id fixture-notes.")) << first;
    EXPECT_NE(first.find("Menus: File"), std::string::npos) << first;
    EXPECT_NE(first.find("] push button \"Save\""), std::string::npos) << first;
    for (const char* cell : {"A1", "B1", "C1", "A2", "B2", "C2", "A3", "B3", "C3"}) {
        EXPECT_NE(first.find(cell), std::string::npos) << cell << "\n" << first;
    }
    EXPECT_NE(
        call("list_apps", nlohmann::json::object()).find("Fixture Notes — fixture-notes (open)"),
        std::string::npos);

    // A click by number and label; the next look shows what it changed.
    call("click_in_app",
         {{"app", "fixture-notes"}, {"element", numbered("Save")}, {"label", "Save"}});
    EXPECT_NE(lookUntil("Saved").find("Saved"), std::string::npos);

    // A line break in the text presses Return between the lines.
    call("type_in_app", {{"app", "fixture-notes"},
                         {"element", numbered("Subject")},
                         {"label", "Subject"},
                         {"text", "one\ntwo"}});
    EXPECT_NE(lookUntil("Subject: onetwo").find("Subject: onetwo"), std::string::npos);

    call("press_keys_in_app", {{"app", "fixture-notes"}, {"keys", {"cmd", "n"}}});
    EXPECT_NE(lookUntil("Hotkey new").find("Hotkey new"), std::string::npos);

    call("use_app_menu", {{"app", "fixture-notes"}, {"path", {"File", "New"}}});
    EXPECT_NE(lookUntil("New note").find("New note"), std::string::npos);

    // Nothing is typed into a password field.
    EXPECT_TRUE(call("type_in_app", {{"app", "fixture-notes"},
                                     {"element", numbered("Password")},
                                     {"label", "Password"},
                                     {"text", "secret"}})
                    .starts_with("error: "));

    // The GTK file chooser in front reads as a file panel.
    call("click_in_app",
         {{"app", "fixture-notes"}, {"element", numbered("Open…")}, {"label", "Open…"}});
    const std::string panel = lookUntil("file panel");
    EXPECT_NE(panel.find("Its window shows a file panel"), std::string::npos) << panel;
    EXPECT_NE(panel.find("push button \"Cancel\""), std::string::npos) << panel;
}

// The same connector on Qt's "Fixture Notes": Qt keeps no accessibility cache and shows its table
// as headers and cells only.
TEST_F(AppsThroughTheDriver, LooksAndClicksInAQtWindow) {
    test::DriverFocusLock focus;
    std::ofstream(data_ / "applications" / "fixture-qt.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Qt\nExec=env "
           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 " TOVIN_FIXTURE_APP "\n";
    connect();
    const std::string first = lookUntil("A1", "fixture-qt");
    ASSERT_TRUE(first.starts_with("App: Fixture Qt, id fixture-qt.")) << first;
    EXPECT_NE(first.find("] push button \"Save\""), std::string::npos) << first;
    for (const char* cell : {"A1", "B1", "C1", "A2", "B2", "C2", "A3", "B3", "C3"}) {
        EXPECT_NE(first.find(cell), std::string::npos) << cell << "\n" << first;
    }
    call("click_in_app",
         {{"app", "fixture-qt"}, {"element", numbered("Save", "fixture-qt")}, {"label", "Save"}});
    EXPECT_NE(lookUntil("Saved", "fixture-qt").find("Saved"), std::string::npos);
    // A cell is typed into by its address, as a sheet takes it; the next look shows it holding
    // what was typed, still by its address.
    const std::string typed = call("type_in_app", {{"app", "fixture-qt"},
                                                   {"element", numbered("B2", "fixture-qt")},
                                                   {"label", "B2"},
                                                   {"text", "42"}});
    EXPECT_FALSE(typed.starts_with("error: ")) << typed;
    const std::string after = lookUntil("table cell \"B2\" (42)", "fixture-qt");
    EXPECT_NE(after.find("table cell \"B2\" (42)"), std::string::npos) << after;
    if (const auto look = apps_->lookAt("fixture-qt"); look && look->pid > 0) {
        ::kill(static_cast<pid_t>(look->pid), SIGTERM);
    }
}

// A driver with no session bus finds no accessibility bus: the connector gives its Linux
// sentence and records the refusal that takes its tools off the list.
TEST_F(AppsThroughTheDriver, NoAccessibilityBusIsRefused) {
    connect({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovin-no-bus"},
             {"AT_SPI_BUS_ADDRESS", ""}});
    EXPECT_EQ(call("look_at_app", {{"app", "Fixture Notes"}}),
              "error: Tovin needs Accessibility to use apps. Turn on assistive technologies in "
              "your desktop’s accessibility settings, then try again.");
    EXPECT_TRUE(DesktopPermissions::accessibilityRefused());
    DesktopPermissions::setAccessibilityRefused(false);
}

}  // namespace
}  // namespace tovin
