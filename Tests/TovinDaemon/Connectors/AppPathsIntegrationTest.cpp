// A real app handed the task's folder: the path the model types reaches the app's field as the
// folder on disk, and the look reads it back under the model's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "Support/FocusLock.h"
#include "Support/TempDir.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the value, then puts back what was there.
class AppPathsVariable {
  public:
    AppPathsVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~AppPathsVariable() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    AppPathsVariable(const AppPathsVariable&) = delete;
    AppPathsVariable& operator=(const AppPathsVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST(AppPathsThroughTheDriver, ThePathTypedIntoAnAppIsTheTasksRealFolder) {
    test::DriverFocusLock focus;
    const test::TempDir data;
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "fixture-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_notes.py\n";
    const AppPathsVariable dataHome("XDG_DATA_HOME", data.path().string());
    // The fixture quits when this test program is gone, so it never outlives a crash.
    const AppPathsVariable owner("TOVIN_FIXTURE_OWNER", std::to_string(::getpid()));
    const fs::path folder = data / "Tasks" / "1a2b3c4d" / "Task";
    fs::create_directories(folder);

    std::atomic<bool> named = true;
    DesktopAppControl::Options options;
    options.launch = []() -> std::shared_ptr<DriverLink> {
        return DriverConnection::launch(TOVIN_DRIVER_PROGRAM, {"mcp", "--direct"}, {});
    };
    // Without the places, the look shows what the app really holds.
    options.places = [&]() -> std::vector<PlacePaths::Place> {
        if (!named) {
            return {};
        }
        return {{"~/Shared/Task", folder.string()}};
    };
    DesktopAppControl apps(DesktopAppControl::FileResolver{}, std::move(options));
    struct Closer {
        DesktopAppControl& apps;
        ~Closer() {
            if (const auto look = apps.lookAt("fixture-notes"); look && look->pid > 0) {
                ::kill(static_cast<pid_t>(look->pid), SIGTERM);
            }
            apps.close();
        }
    } closer{apps};
    const auto call = [&](const std::string& tool, const nlohmann::json& arguments) {
        try {
            return apps.call(tool, arguments.dump(), {});
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    };
    // The app shows the typed text in its status line a moment after the field changes.
    const auto lookUntil = [&](const std::string& text) {
        std::string look;
        for (int attempt = 0; attempt < 100 && look.find(text) == std::string::npos; ++attempt) {
            look = call("look_at_app", {{"app", "fixture-notes"}});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return look;
    };

    const std::string first = call("look_at_app", {{"app", "Fixture Notes"}});
    std::int64_t subject = 0;
    if (const auto look = apps.lookAt("fixture-notes")) {
        for (const auto& [number, element] : look->elements) {
            if (element.label == "Subject") {
                subject = number;
            }
        }
    }
    ASSERT_NE(subject, 0) << first;
    const std::string typed = call("type_in_app", {{"app", "fixture-notes"},
                                                   {"element", subject},
                                                   {"label", "Subject"},
                                                   {"text", "~/Shared/Task/budget.ods"}});
    ASSERT_EQ(typed.find("error: "), std::string::npos) << typed;
    const std::string asModel = "Subject: ~/Shared/Task/budget.ods";
    EXPECT_NE(lookUntil(asModel).find(asModel), std::string::npos);
    // What the app holds is the folder on disk, never the model's name for it.
    named = false;
    const std::string real = "Subject: " + (folder / "budget.ods").string();
    const std::string held = lookUntil(real);
    EXPECT_NE(held.find(real), std::string::npos) << held;
    EXPECT_EQ(held.find("~/Shared"), std::string::npos) << held;
}

}  // namespace
}  // namespace tovin
