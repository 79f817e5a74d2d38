#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "Support/FakeMcpServer.h"
#include "Support/Fixtures.h"
#include "Support/ScriptedDriver.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

// A desktop entry in a private data folder whose program writes down the folder it runs in and
// the arguments it got, so that opening a file goes through the real `gio launch`.
class RecorderEntry {
  public:
    RecorderEntry()
        : root_(std::filesystem::temp_directory_path() /
                ("apps-gio-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_ / "data/applications");
        const auto program = root_ / "record.sh";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" > '"
                               << record().string() << ".part' && mv '" << record().string()
                               << ".part' '" << record().string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::ofstream(root_ / "data/applications/tovin.test.recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << program.string()
            << " %f\n";
        std::ofstream(root_ / "list.csv") << "a,b\n1,2\n";
        const char* old = ::getenv("XDG_DATA_HOME");
        oldDataHome_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    ~RecorderEntry() {
        if (oldDataHome_) {
            ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(root_);
    }
    RecorderEntry(const RecorderEntry&) = delete;
    RecorderEntry& operator=(const RecorderEntry&) = delete;

    std::filesystem::path folder() const { return root_; }
    std::filesystem::path record() const { return root_ / "arguments.txt"; }

  private:
    std::filesystem::path root_;
    std::optional<std::string> oldDataHome_;
};

TEST(DesktopAppControlIntegration, OpensTheTaskFileThroughGioLaunch) {
    RecorderEntry entry;
    auto driver = std::make_shared<test::ScriptedDriver>();
    driver->reply("check_permissions", {})
        .reply(
            "list_apps",
            {.structured = R"({"apps":[{"bundle_id":"tovin.test.recorder","name":"Recorder"}]})"})
        // The file's opening started it: it is found running, never started a second time.
        .reply(
            "list_apps",
            {.structured =
                 R"({"apps":[{"bundle_id":"tovin.test.recorder","name":"Recorder","running":true,"pid":4242}]})"})
        .reply("launch_app", {.structured = R"({"pid":4343})"})
        .reply(
            "list_windows",
            {.structured =
                 R"({"windows":[{"window_id":3,"is_on_screen":true,"bounds":{"width":800,"height":600}}]})"})
        .reply("get_window_state", {.text = "- [1] table"});
    ManualClock clock;
    DesktopAppControl::Options options;
    options.clock = &clock;
    options.launch = [driver] { return driver; };
    options.alive = [](std::int64_t) { return true; };
    DesktopAppControl apps(
        [&](const std::string& name, std::stop_token) { return entry.folder() / name; },
        std::move(options));

    auto result = std::async(std::launch::async, [&] {
        return apps.call("open_file_in_app", R"({"app":"Recorder","path":"list.csv"})", {});
    });
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (clock.sleepers() >= 2) {
            clock.advance(std::chrono::milliseconds(250));
        }
    }
    EXPECT_TRUE(result.get().starts_with("App: Recorder, id tovin.test.recorder. Elements"));
    EXPECT_EQ(apps.lookAt("tovin.test.recorder")->pid, 4242);
    EXPECT_TRUE(std::ranges::none_of(driver->calls(),
                                     [](const auto& call) { return call.tool == "launch_app"; }));

    // The program runs detached from gio; give it a few seconds to write its record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(entry.record()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(entry.record());
    std::stringstream recorded;
    recorded << in.rdbuf();
    // Run in the file's folder, not in Tovin's own.
    EXPECT_EQ(recorded.str(),
              entry.folder().string() + "\n" + (entry.folder() / "list.csv").string() + "\n");
}

// The real driver connection to the fake server, which answers from a fixture and logs the calls.
TEST(DesktopAppControlIntegration, ScriptedServerThroughTheRealConnection) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("apps-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto log = folder / "calls.jsonl";
    ManualClock clock;
    int launched = 0;
    DesktopAppControl::Options options;
    options.clock = &clock;
    options.alive = [](std::int64_t) { return true; };
    options.launch = [&]() -> std::shared_ptr<DriverLink> {
        ++launched;
        return DriverConnection::launch(
            test::fakeMcpServerPath(), {},
            {{"FAKE_MCP_SCRIPT",
              test::fixturePath("TovinDaemon/Connectors/Fixtures/apps-driver.json").string()},
             {"FAKE_MCP_LOG", log.string()}});
    };
    DesktopAppControl apps({}, std::move(options));
    const auto loggedTools = [&] {
        std::vector<std::string> tools;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            tools.push_back(nlohmann::json::parse(line).at("tool").get<std::string>());
        }
        return tools;
    };
    const auto call = [&](const std::string& tool, const nlohmann::json& arguments,
                          Clock::Duration step) {
        auto result =
            std::async(std::launch::async, [&] { return apps.call(tool, arguments.dump(), {}); });
        while (result.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            if (clock.sleepers() >= 2 || (step > std::chrono::seconds(1) &&
                                          std::ranges::count(loggedTools(), "press_key") > 0)) {
                clock.advance(step);
            }
        }
        try {
            return result.get();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    const auto step = std::chrono::milliseconds(100);
    EXPECT_TRUE(call("look_at_app", {{"app", "editor"}}, step)
                    .starts_with("App: Text Editor, id org.gnome.TextEditor. Elements"));
    EXPECT_EQ(apps.lookAt("org.gnome.TextEditor")->elements.at(1).token, "b1");

    // A press that the server got and never answers: the time-out, and the connection stays.
    EXPECT_EQ(call("press_keys_in_app", {{"app", "org.gnome.TextEditor"}, {"keys", "tab"}},
                   std::chrono::seconds(46)),
              "The app didn’t answer in time");
    EXPECT_EQ(launched, 1);

    // The server dies in the middle of a click: one restart, and the click is not sent again.
    EXPECT_EQ(call("click_in_app",
                   {{"app", "org.gnome.TextEditor"}, {"element", 1}, {"label", "Save"}}, step),
              "The connection to the app restarted. Look at the app again, then try that again.");
    EXPECT_FALSE(apps.lookAt("org.gnome.TextEditor"));
    EXPECT_TRUE(
        call("look_at_app", {{"app", "Text Editor"}}, step).starts_with("App: Text Editor"));
    EXPECT_EQ(launched, 2);
    EXPECT_EQ(std::ranges::count(loggedTools(), "click"), 1);
    EXPECT_EQ(std::ranges::count(loggedTools(), "check_permissions"), 2);
    apps.close();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tovin
