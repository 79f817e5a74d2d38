// The task's folders as a desktop app meets them: the model's "~/Shared/Task" is no folder on
// disk, so the connector hands an app the task's real folder and reads it back under the model's
// name, each task its own.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "Support/ScriptedDriver.h"
#include "Support/TempDir.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDriver;

DriverReply pathsStructured(const nlohmann::json& value, std::string text = {}) {
    return {.structured = value.dump(), .text = std::move(text)};
}

// Text Editor in one window with a file-name field, and a label that shows `shown` (a real path).
void scriptEditor(ScriptedDriver& driver, const std::string& shown, bool running = true) {
    driver.reply("check_permissions", {.text = "Accessibility: granted"})
        .reply("list_apps", pathsStructured({{"apps",
                                              {{{"bundle_id", "org.gnome.TextEditor"},
                                                {"name", "Text Editor"},
                                                {"running", running},
                                                {"pid", 4242}}}}}))
        .reply("launch_app", pathsStructured({{"pid", 4242}}))
        .reply("list_windows",
               pathsStructured({{"windows",
                                 {{{"window_id", 7},
                                   {"is_on_screen", true},
                                   {"bounds", {{"width", 800}, {"height", 600}}}}}}}))
        .reply("get_window_state", pathsStructured({{"elements",
                                                     {{{"element_index", 1},
                                                       {"element_token", "t1"},
                                                       {"role", "text"},
                                                       {"label", "Name"}},
                                                      {{"element_index", 2},
                                                       {"element_token", "t2"},
                                                       {"role", "push button"},
                                                       {"label", shown}}}}},
                                                   "window_id=7\n- [1] text\n- [2] push button"))
        .reply("type_text", {.text = "ok"})
        .reply("click", {.text = "ok"});
}

class DesktopAppPathsTest : public ::testing::Test {
  protected:
    void start(const std::string& shown, bool running = true) {
        scriptEditor(*driver_, shown, running);
        DesktopAppControl::Options options;
        options.clock = &clock_;
        options.launch = [this] { return std::shared_ptr<DriverLink>(driver_); };
        options.gio = [](const std::string&, const std::optional<fs::path>&) { return 0; };
        options.alive = [](std::int64_t) { return true; };
        options.age = [](std::int64_t) -> std::optional<std::chrono::seconds> {
            return std::nullopt;
        };
        options.places = [this] { return files_.places(); };
        apps_ = std::make_unique<DesktopAppControl>(
            [this](const std::string& path, std::stop_token) { return files_.resolve(path, true); },
            std::move(options));
    }

    // One call of `task`, the clock moved on while it waits.
    std::future<std::string> call(const Uuid& task, const std::string& tool,
                                  const nlohmann::json& arguments) {
        return std::async(std::launch::async, [this, task, tool, arguments] {
            TaskScope::Binding binding(task);
            auto result = std::async(std::launch::async, [&, context = TaskContext::current()] {
                TaskContext::Scope scope(context);
                return apps_->call(tool, arguments.dump(), {});
            });
            while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
                if (clock_.sleepers() >= 2) {
                    clock_.advance(std::chrono::milliseconds(100));
                }
            }
            return result.get();
        });
    }

    // What the app was asked to type, in order.
    std::vector<std::string> typed() const {
        std::vector<std::string> texts;
        for (const ScriptedDriver::Call& sent : driver_->calls()) {
            if (sent.tool == "type_text") {
                texts.push_back(nlohmann::json::parse(sent.arguments).at("text"));
            }
        }
        return texts;
    }

    test::TempDir home_;
    PersonFiles files_ = PersonFiles::forTasks(home_ / "Tasks", home_ / "Downloads",
                                               OfficeConverter(), home_ / "Workspaces");
    ManualClock clock_;
    std::shared_ptr<ScriptedDriver> driver_ = std::make_shared<ScriptedDriver>();
    std::unique_ptr<DesktopAppControl> apps_;
};

// An app Tovin starts runs in the task's real folder, where its save panel then opens.
TEST_F(DesktopAppPathsTest, AnAppStartedRunsInTheTasksFolder) {
    const Uuid task = Uuid::random();
    start("Text Editor", false);
    call(task, "look_at_app", {{"app", "Text Editor"}}).get();
    std::vector<nlohmann::json> launches;
    for (const ScriptedDriver::Call& sent : driver_->calls()) {
        if (sent.tool == "launch_app") {
            launches.push_back(nlohmann::json::parse(sent.arguments));
        }
    }
    ASSERT_EQ(launches.size(), 1U);
    EXPECT_EQ(launches[0].value("folder", ""),
              PersonFiles::taskFolderPath(home_ / "Tasks", task).string());
}

TEST_F(DesktopAppPathsTest, TwoTasksAtOnceEachSaveIntoTheirOwnRealFolder) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    const fs::path firstFolder = PersonFiles::taskFolderPath(home_ / "Tasks", first);
    const fs::path secondFolder = PersonFiles::taskFolderPath(home_ / "Tasks", second);
    // The app's window names the first task's file by its real path.
    start((firstFolder / "budget.ods").string());
    call(first, "look_at_app", {{"app", "Text Editor"}}).get();

    const nlohmann::json save = {{"app", "org.gnome.TextEditor"},
                                 {"element", 1},
                                 {"label", "Name"},
                                 {"text", "~/Shared/Task/budget.ods"}};
    std::future<std::string> one = call(first, "type_in_app", save);
    std::future<std::string> two = call(second, "type_in_app", save);
    const std::string firstLook = one.get();
    const std::string secondLook = two.get();

    std::vector<std::string> texts = typed();
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> wanted{(firstFolder / "budget.ods").string(),
                                    (secondFolder / "budget.ods").string()};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(texts, wanted);
    // Both folders are there to save into, and neither is the other's.
    EXPECT_TRUE(fs::is_directory(firstFolder));
    EXPECT_TRUE(fs::is_directory(secondFolder));

    // Each task reads its own folder under the model's name, and only its own.
    EXPECT_NE(firstLook.find("\"~/Shared/Task/budget.ods\""), std::string::npos) << firstLook;
    EXPECT_EQ(firstLook.find(firstFolder.string()), std::string::npos) << firstLook;
    EXPECT_NE(secondLook.find(firstFolder.string()), std::string::npos) << secondLook;

    // What the app saves there is the task's file, listed as the model knows it.
    std::ofstream(firstFolder / "budget.ods") << "sheet";
    {
        TaskScope::Binding binding(first);
        const std::vector<std::string> listed = files_.files(50);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "~/Shared/Task/budget.ods"),
                  listed.end());
    }

    // The element shown by its folder's model name is clicked by that label.
    const std::size_t before = driver_->calls().size();
    call(first, "click_in_app",
         {{"app", "org.gnome.TextEditor"}, {"element", 2}, {"label", "~/Shared/Task/budget.ods"}})
        .get();
    const std::vector<ScriptedDriver::Call> calls = driver_->calls();
    EXPECT_NE(std::find_if(calls.begin() + static_cast<long>(before), calls.end(),
                           [](const ScriptedDriver::Call& sent) { return sent.tool == "click"; }),
              calls.end());
}

TEST_F(DesktopAppPathsTest, AFailureNamesTheFoldersAsTheModelKnowsThem) {
    const Uuid task = Uuid::random();
    const fs::path folder = PersonFiles::taskFolderPath(home_ / "Tasks", task);
    start((folder / "a.txt").string());
    call(task, "look_at_app", {{"app", "Text Editor"}}).get();
    try {
        call(task, "click_in_app",
             {{"app", "org.gnome.TextEditor"}, {"element", 2}, {"label", "Cancel"}})
            .get();
        ADD_FAILURE() << "a wrong label is refused";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Element 2 is “~/Shared/Task/a.txt”, not “Cancel”. Look again.");
    }
}

}  // namespace
}  // namespace tovin
