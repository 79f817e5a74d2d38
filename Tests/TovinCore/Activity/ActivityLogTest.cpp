#include "TovinCore/Activity/ActivityLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Activity/TaskActivity.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin {
namespace {

// 2024-05-06T07:08:09Z
constexpr Date when = Date::fromUnix(1714979289);

class ActivityLogTest : public ::testing::Test {
  protected:
    std::string fileText() const {
        return files::readFile(TaskActivity::file(task, root.path())).value_or("<missing>");
    }
    void writeFile(const std::string& text) const {
        const auto file = TaskActivity::file(task, root.path());
        files::createPrivateDirectories(file.parent_path());
        files::writeAtomically(file, text);
    }

    test::TempDir root;
    Uuid task = Uuid::random();
};

TEST_F(ActivityLogTest, FirstEntryMakesThePrivateFileWithOneByteExactLine) {
    ActivityLog log(task, root.path());
    const auto file = root.path() / task.string() / "audit.jsonl";
    EXPECT_EQ(log.file(), file);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));  // made on first use only

    log.add(ActivityEntry{.date = when.adding(0.75),  // written in whole seconds
                          .actor = ActivityEntry::Actor::assistant,
                          .tool = "open",
                          .target = "https://shop.example/cart?id=1",
                          .outcome = "opened \"cart\" – ok",
                          .host = "shop.example"});
    EXPECT_EQ(
        fileText(),
        "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:08:09Z\",\"host\":\"shop.example\","
        "\"outcome\":\"opened \\\"cart\\\" – ok\",\"target\":\"https:\\/\\/shop.example\\/"
        "cart?id=1\",\"tool\":\"open\"}\n");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ActivityLogTest, EntriesWithoutTargetOrHostLeaveTheKeysOutAndAppendInOrder) {
    ActivityLog log(task, root.path());
    const ActivityEntry first{.date = when,
                              .actor = ActivityEntry::Actor::person,
                              .tool = "click",
                              .outcome = "took over"};
    const ActivityEntry second{.date = when.adding(60),
                               .actor = ActivityEntry::Actor::assistant,
                               .tool = "command",
                               .target = "ls ~/Shared",
                               .outcome = "exit 0"};
    log.add(first);
    log.add(second);
    EXPECT_EQ(fileText(),
              "{\"actor\":\"person\",\"date\":\"2024-05-06T07:08:09Z\",\"outcome\":\"took over\","
              "\"tool\":\"click\"}\n"
              "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:09:09Z\",\"outcome\":\"exit 0\","
              "\"target\":\"ls ~\\/Shared\",\"tool\":\"command\"}\n");
    EXPECT_EQ(TaskActivity::read(task, root.path()), (std::vector{first, second}));
}

TEST_F(ActivityLogTest, ReadingSkipsWhatDoesNotDecodeAndKeepsTheRest) {
    writeFile(
        "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:08:09Z\",\"outcome\":\"a\",\"tool\":"
        "\"click\"}\n"
        "\n"
        "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:08:09.5Z\",\"outcome\":\"fraction\","
        "\"tool\":\"click\"}\n"
        "{\"actor\":\"robot\",\"date\":\"2024-05-06T07:08:09Z\",\"outcome\":\"actor\",\"tool\":"
        "\"click\"}\n"
        "{\"date\":\"2024-05-06T07:08:09Z\",\"outcome\":\"no actor\",\"tool\":\"click\"}\n"
        "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:08:09Z\",\"outco\n"
        "{\"actor\":\"person\",\"date\":\"2024-05-06T07:08:10Z\",\"host\":null,\"outcome\":\"b\","
        "\"target\":null,\"tool\":\"type\"}\n"
        "{\"actor\":\"assistant\",\"date\":\"2024-05-06T07:08:11Z\",\"outcome\":\"c\",\"tool\":"
        "\"key\"}");  // the last line lacks its line feed

    const auto entries = TaskActivity::read(task, root.path());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, "a");
    EXPECT_EQ(entries[1], (ActivityEntry{.date = when.adding(1),
                                         .actor = ActivityEntry::Actor::person,
                                         .tool = "type",
                                         .outcome = "b"}));
    EXPECT_EQ(entries[2].outcome, "c");
}

TEST_F(ActivityLogTest, ReadingATaskWithoutEntriesGivesNone) {
    EXPECT_TRUE(TaskActivity::read(task, root.path()).empty());
    // An unreadable file reads the same: a folder in its place.
    std::filesystem::create_directories(TaskActivity::file(task, root.path()));
    EXPECT_TRUE(TaskActivity::read(task, root.path()).empty());
}

TEST_F(ActivityLogTest, AnEntryThatCannotBeWrittenIsDropped) {
    // A file where the task's folder should be: nothing can be made, and add does not throw.
    std::ofstream(root.path() / task.string()) << "in the way";
    ActivityLog log(task, root.path());
    log.add(ActivityEntry{.date = when, .tool = "click", .outcome = "ok"});
    EXPECT_TRUE(TaskActivity::read(task, root.path()).empty());
}

TEST_F(ActivityLogTest, LinesFromThreeThreadsAtOnceAllReadBack) {
    ActivityLog log(task, root.path());
    constexpr int perThread = 200;
    // Long targets make a torn write show up as a broken line.
    const std::string padding(3000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                log.add(ActivityEntry{.date = when.adding(i),
                                      .tool = "thread" + std::to_string(t),
                                      .target = padding,
                                      .outcome = std::to_string(i)});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const auto entries = TaskActivity::read(task, root.path());
    ASSERT_EQ(entries.size(), 3u * perThread);
    std::set<std::pair<std::string, std::string>> seen;
    std::map<std::string, int> next;  // each thread's own lines stay in its order
    for (const auto& entry : entries) {
        seen.emplace(entry.tool, entry.outcome);
        EXPECT_EQ(entry.outcome, std::to_string(next[entry.tool]++));
    }
    EXPECT_EQ(seen.size(), 3u * perThread);
}

}  // namespace
}  // namespace tovin
