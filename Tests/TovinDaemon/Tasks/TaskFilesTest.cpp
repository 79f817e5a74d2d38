#include "TovinDaemon/Tasks/TaskFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Tasks/DeletedTasks.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

const Uuid taskA = *Uuid::parse("ABCDEF01-1111-4111-8111-111111111111");
const Uuid taskB = *Uuid::parse("ABCDEF01-2222-4222-8222-222222222222");  // A's short name
const Uuid taskC = *Uuid::parse("12345678-3333-4333-8333-333333333333");
const std::string lowerA = "abcdef01-1111-4111-8111-111111111111";

// Every kind of entry the five folders may hold; each case lists which of them go.
const std::vector<std::string> supportEntries{
    "Tasks/ABCDEF01/",
    "Tasks/abcdef01/",
    "Tasks/12345678/",
    "Tasks/My notes/",
    "Tasks/.hidden",
    "Tasks/ABCDEF0G/",
    "Workspaces/ABCDEF01@",  // a symbolic link to a folder outside
    "Attachments/12345678/",
    "Trajectories/" + taskA.string() + "/",
    "Trajectories/" + taskC.string() + "/",
    "Trajectories/not-a-uuid/",
    "Results pages/" + taskA.string() + ".html",
    "Results pages/" + taskA.string() + "-2.pdf",
    "Results pages/" + taskB.string() + ".html",
    "Results pages/" + taskC.string(),
    "Results pages/" + lowerA + ".html",
    "Results pages/short.html",
};

std::string entryName(std::string entry) {
    if (entry.ends_with('/') || entry.ends_with('@')) {
        entry.pop_back();
    }
    return entry;
}

class TaskFilesTest : public ::testing::Test {
  protected:
    TaskFilesTest() {
        TraceLog::Options options;
        options.fromEnvironment = true;
        options.folder = [this] { return home / "logs"; };
        options.clock = &clock;
        options.wallClock = [] { return std::chrono::system_clock::now(); };
        options.processName = "test";
        options.currentTask = [] { return TaskScope::id(); };
        options.mirror = [this](std::string_view kind, std::string_view task) {
            tags.push_back(std::string(kind) + " " + std::string(task));
        };
        traceLog.emplace(std::move(options));
        traceOverride.emplace(*traceLog);
    }

    void makeEntries() {
        fs::create_directories(home / "outside");
        std::ofstream(home / "outside" / "keep.txt") << "keep";
        for (const auto& entry : supportEntries) {
            const fs::path path = support / entryName(entry);
            fs::create_directories(path.parent_path());
            if (entry.ends_with('/')) {
                fs::create_directories(path);
                std::ofstream(path / "inside.txt") << "x";
            } else if (entry.ends_with('@')) {
                fs::create_directory_symlink(home / "outside", path);
            } else {
                std::ofstream(path) << "x";
            }
        }
    }

    std::set<std::string> remaining() const {
        std::set<std::string> left;
        for (const auto& entry : supportEntries) {
            std::error_code error;
            if (fs::exists(fs::symlink_status(support / entryName(entry), error))) {
                left.insert(entryName(entry));
            }
        }
        return left;
    }

    std::vector<Json> events(std::string_view kind) const {
        std::vector<Json> found;
        std::error_code error;
        for (fs::directory_iterator it(home / "logs", error);
             !error && it != fs::directory_iterator(); it.increment(error)) {
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);) {
                Json event = Json::parse(line);
                if (event["kind"] == kind) {
                    found.push_back(std::move(event));
                }
            }
        }
        return found;
    }

    test::TempDir home;
    AppPaths::Override paths{AppPaths::underHome(home.path())};
    fs::path support = TaskFiles::defaultSupport();
    ManualClock clock;
    std::vector<std::string> tags;  // kind and task of each event, as the system log gets them
    std::optional<TraceLog> traceLog;
    std::optional<TraceLog::Override> traceOverride;
};

TEST_F(TaskFilesTest, RemovesExactlyTheEntriesTheNamesSay) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> run;
        std::set<std::string> removed;
    };
    const std::string pageA = "Results pages/" + taskA.string() + ".html";
    const std::string pageA2 = "Results pages/" + taskA.string() + "-2.pdf";
    const std::string pageB = "Results pages/" + taskB.string() + ".html";
    const std::string pageC = "Results pages/" + taskC.string();
    const std::string pageLowerA = "Results pages/" + lowerA + ".html";
    const std::string trajectoryA = "Trajectories/" + taskA.string();
    const std::string trajectoryC = "Trajectories/" + taskC.string();
    const std::vector<Case> cases{
        {"one task: its short folders, trajectory and every page its whole id begins",
         [](const fs::path& s) { TaskFiles::remove(taskA, s); },
         {"Tasks/ABCDEF01", "Workspaces/ABCDEF01", trajectoryA, pageA, pageA2}},
        {"one task whose short name another live task shares keeps the short folders",
         [](const fs::path& s) {
             TaskFiles::remove(taskA, s, {taskA, taskB});
         },
         {trajectoryA, pageA, pageA2}},
        {"orphans: only the deleted task's entries, however many others nobody knows",
         [](const fs::path& s) { TaskFiles::removeOrphans({taskC}, s); },
         {"Tasks/12345678", "Attachments/12345678", trajectoryC, pageC}},
        {"orphans with no task deleted: nothing, not even entries of unknown tasks",
         [](const fs::path& s) { TaskFiles::removeOrphans({}, s); },
         {}},
        {"orphans spare a deleted id the back end holds again, and short folders it shares",
         [](const fs::path& s) {
             TaskFiles::removeOrphans({taskA, taskC}, s, [] {
                 return TaskFiles::TaskIDs{taskC, taskB};
             });
         },
         {trajectoryA, pageA, pageA2}},
    };

    std::set<std::string> all;
    for (const auto& entry : supportEntries) {
        all.insert(entryName(entry));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support);
        makeEntries();
        c.run(support);
        std::set<std::string> expected;
        std::set_difference(all.begin(), all.end(), c.removed.begin(), c.removed.end(),
                            std::inserter(expected, expected.end()));
        EXPECT_EQ(remaining(), expected);
        EXPECT_TRUE(fs::exists(home / "outside" / "keep.txt"));
    }
}

TEST_F(TaskFilesTest, TracesWhatWentTaggedWithTheTaskInScope) {
    makeEntries();
    const Uuid scope = *Uuid::parse("FEDCBA98-7654-4321-8000-000000000000");
    {
        TaskScope::Binding bound(scope);
        TaskFiles::remove(taskA, support);
        TaskFiles::remove(Uuid::random(), support / "missing");
        TaskFiles::removeOrphans({taskC}, support);
        TaskFiles::removeOrphans({taskB}, support);
        TaskFiles::removeOrphans({taskC}, support);  // nothing left: no event
    }
    const auto removed = events("task.files.removed");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0]["task"], "ABCDEF01");
    EXPECT_EQ(removed[0]["count"], 5);
    EXPECT_EQ(removed[1]["count"], 0);
    const auto orphans = events("task.files.orphans");
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0]["count"], 4);
    EXPECT_EQ(orphans[1]["count"], 1);
    EXPECT_EQ(tags.front(), "task.files.removed FEDCBA98");
    EXPECT_EQ(tags.back(), "task.files.orphans FEDCBA98");
}

// A deleted task stays on the list until nothing of it is left, so a removal that a quit or a
// failure cut short is finished later; a task never deleted is never on it.
TEST_F(TaskFilesTest, DeletedTasksAreRememberedUntilTheirFilesAreGone) {
    auto database = Database::inMemory();
    EXPECT_TRUE(DeletedTasks::load(database).empty());
    DeletedTasks::note(database, taskA);
    DeletedTasks::note(database, taskC);
    DeletedTasks::note(database, taskA);
    EXPECT_EQ(DeletedTasks::load(database), (TaskFiles::TaskIDs{taskA, taskC}));

    makeEntries();
    // A folder that cannot be emptied keeps its task on the list.
    fs::permissions(support / "Tasks" / "12345678", fs::perms::owner_read | fs::perms::owner_exec);
    const TaskFiles::TaskIDs cleared =
        TaskFiles::removeOrphans(DeletedTasks::load(database), support);
    std::error_code gone;  // root removed it all the same
    fs::permissions(support / "Tasks" / "12345678", fs::perms::owner_all, gone);
    DeletedTasks::forget(database, cleared);
    if (::geteuid() != 0) {  // root empties any folder
        EXPECT_EQ(DeletedTasks::load(database), TaskFiles::TaskIDs{taskC});
    }
    DeletedTasks::forget(database, TaskFiles::removeOrphans(DeletedTasks::load(database), support));
    EXPECT_TRUE(DeletedTasks::load(database).empty());
    EXPECT_TRUE(fs::exists(support / "Tasks" / "My notes"));
}

}  // namespace
}  // namespace tovin
