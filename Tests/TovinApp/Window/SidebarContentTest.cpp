#include "TovinApp/Window/SidebarContent.h"

#include <gtest/gtest.h>

#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/SidebarRow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

Date sidebarAt(const char* iso) {
    return *Date::parseIso8601(iso);
}

const Date kSidebarNow = sidebarAt("2026-12-10T15:00:00Z");  // a Thursday

TovinTask sidebarTask(std::string title, TaskState state, Date created,
                      std::string request = "Do it") {
    return TovinTask(Uuid::random(), std::move(request), std::move(title), state, "Working", {},
                     std::nullopt, {}, created, std::nullopt);
}

std::vector<std::string> sidebarTitles(const std::vector<TaskEntry>& tasks) {
    std::vector<std::string> titles;
    for (const TaskEntry& task : tasks) {
        titles.push_back(task.title);
    }
    return titles;
}

TEST(SidebarListsTest, ListedSortsByStateThenNewestAndSearchFindsEverything) {
    const TovinTask oldNeedsYou =
        sidebarTask("Old question", TaskState::needsYou, kSidebarNow.adding(-7 * 86400));
    const TovinTask running = sidebarTask("Running now", TaskState::running, kSidebarNow);
    const TovinTask doneA = sidebarTask("Done A", TaskState::done, kSidebarNow.adding(-60));
    const TovinTask doneB = sidebarTask("Done B", TaskState::done, kSidebarNow.adding(-60));
    const TovinTask inProject = sidebarTask("Café bills", TaskState::done, kSidebarNow);
    const TovinTask pinnedTask = sidebarTask("Pinned cafe", TaskState::done, kSidebarNow);
    const TovinTask byRequest =
        sidebarTask("Elsewhere", TaskState::waiting, kSidebarNow, "Find the Cafe menu");
    const std::vector<TaskEntry> tasks{doneA, oldNeedsYou, inProject, running,
                                       doneB, pinnedTask,  byRequest};
    ProjectList projects{
        {Project{Uuid::random(), "P", Url::fromFilePath("/p"), {inProject.id()}, kSidebarNow}}};
    TaskMarks marks;
    marks.pin(pinnedTask.id(), true);

    EXPECT_EQ(
        sidebarTitles(SidebarLists::listed(tasks, projects, marks, "")),
        (std::vector<std::string>{"Old question", "Running now", "Elsewhere", "Done A", "Done B"}));
    // Spaces only: an empty query, the normal list.
    EXPECT_EQ(SidebarLists::listed(tasks, projects, marks, "   ").size(), 5u);
    // Trimmed and caseless; an accent counts; the request is searched too; pinned and project
    // tasks are found.
    EXPECT_EQ(sidebarTitles(SidebarLists::listed(tasks, projects, marks, "  cafe\t")),
              (std::vector<std::string>{"Elsewhere", "Pinned cafe"}));
    EXPECT_EQ(sidebarTitles(SidebarLists::listed(tasks, projects, marks, "CAFÉ")),
              std::vector<std::string>{"Café bills"});
    EXPECT_EQ(sidebarTitles(SidebarLists::pinned(tasks, marks)),
              std::vector<std::string>{"Pinned cafe"});
}

struct SidebarStoreFixture {
    SidebarStoreFixture() {
        PrototypeStore::Services services;
        services.main = std::make_shared<test::ManualExecutor>();
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(services));
    }
    std::vector<SidebarContent::Block> blocks(std::string_view search) const {
        std::vector<SidebarContent::Block> out;
        for (const auto& section :
             SidebarContent::make(*store, search, kSidebarNow, "UTC").sections) {
            out.push_back(section.block);
        }
        return out;
    }
    std::unique_ptr<PrototypeStore> store;
};

TEST(SidebarContentTest, BlocksDaysAndEmptyStates) {
    using Block = SidebarContent::Block;
    SidebarStoreFixture fixture;
    auto content = SidebarContent::make(*fixture.store, "", kSidebarNow, "UTC");
    EXPECT_EQ(fixture.blocks(""),
              (std::vector<Block>{Block::newTask, Block::specialists, Block::projects}));
    EXPECT_EQ(content.empty, SidebarContent::Empty::noTasksYet);

    // One task per day group, a future one, and a pinned and an archived one.
    const std::vector<std::pair<const char*, const char*>> dated{
        {"future", "2026-12-12T10:00:00Z"},     {"yesterday late", "2026-12-09T23:59:00Z"},
        {"seven back", "2026-12-03T12:00:00Z"}, {"eight back", "2026-12-02T12:00:00Z"},
        {"31 back", "2026-11-09T12:00:00Z"},    {"pinned", "2026-12-10T09:00:00Z"},
        {"archived", "2026-12-10T09:00:00Z"}};
    std::vector<TovinTask> tasks;
    for (const auto& [title, at] : dated) {
        tasks.push_back(sidebarTask(title, TaskState::done, sidebarAt(at)));
    }
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    fixture.store = std::make_unique<PrototypeStore>(tasks, PrototypeStore::sampleRoutines(),
                                                     std::move(services));
    fixture.store->setPinned(tasks[5].id(), true);
    fixture.store->setArchived(tasks[6].id(), true);

    content = SidebarContent::make(*fixture.store, "", kSidebarNow, "UTC");
    std::vector<std::string> titles;
    for (const auto& section : content.sections) {
        titles.push_back(section.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"", "Specialists", "Projects", "Pinned", "Today",
                                                "Yesterday", "Previous 7 Days", "Previous 30 Days",
                                                "Older", "Archived (1)", "Routines"}));
    EXPECT_EQ(content.empty, SidebarContent::Empty::none);

    // Any search text hides every block but the days, even spaces.
    EXPECT_EQ(fixture.blocks(" "), (std::vector<Block>(5, Block::day)));
    EXPECT_EQ(SidebarContent::make(*fixture.store, "nothing like it", kSidebarNow, "UTC").empty,
              SidebarContent::Empty::noResults);
}

TEST(SidebarRowTest, RelativeTimes) {
    const text::DateText dates("en_US", "UTC");
    const struct {
        const char* date;
        const char* shown;
    } cases[] = {
        {"2026-12-10T09:30:00Z", "9:30\u202FAM"}, {"2026-12-10T18:00:00Z", "6:00\u202FPM"},
        {"2026-12-09T12:00:00Z", "Wed"},          {"2026-12-04T00:00:00Z", "Fri"},
        {"2026-12-03T23:59:00Z", "Dec 3"},        {"2026-12-11T08:00:00Z", "Dec 11"},
    };
    // The per-refresh memo gives the same texts, asked in any order and again.
    SidebarTimes times(kSidebarNow, dates, "UTC");
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(SidebarRow::relativeTime(sidebarAt(c.date), kSidebarNow, dates, "UTC"),
                      c.shown)
                << c.date;
            EXPECT_EQ(times.of(sidebarAt(c.date)), c.shown) << c.date;
        }
    }
    // Day boundaries follow the zone, not UTC: 23:30 UTC on the 9th is the 10th in Rome.
    const text::DateText rome("en_US", "Europe/Rome");
    SidebarTimes romeTimes(kSidebarNow, rome, "Europe/Rome");
    for (const char* at : {"2026-12-09T23:30:00Z", "2026-12-09T22:30:00Z", "2026-12-03T22:59:00Z",
                           "2026-12-03T23:01:00Z", "2026-11-02T12:00:00Z"}) {
        EXPECT_EQ(romeTimes.of(sidebarAt(at)),
                  SidebarRow::relativeTime(sidebarAt(at), kSidebarNow, rome, "Europe/Rome"))
            << at;
    }
}

TEST(SidebarRowTest, RowsCompareByWhatTheyShow) {
    const text::DateText dates("en_US", "UTC");
    TovinTask task = sidebarTask("Bills", TaskState::running, sidebarAt("2026-12-01T10:00:00Z"));
    const SidebarRow row = SidebarRow::make(task, false, false, false, kSidebarNow, dates, "UTC");
    EXPECT_EQ(row.time, "Dec 1");  // no steps: the creation date
    TovinTask withResult = task;
    withResult.results.push_back(TaskResult{Uuid::random(), TaskResult::Kind::file, "a.pdf", {}});
    EXPECT_EQ(SidebarRow::make(withResult, false, false, false, kSidebarNow, dates, "UTC"), row);
    EXPECT_NE(SidebarRow::make(task, false, true, false, kSidebarNow, dates, "UTC"), row);
    TaskStep step;
    step.date = sidebarAt("2026-12-10T14:00:00Z");
    task.steps.push_back(step);
    EXPECT_EQ(SidebarRow::make(task, false, false, false, kSidebarNow, dates, "UTC").time,
              "2:00\u202FPM");

    EXPECT_EQ(SidebarRow::removeHelp(TaskState::waiting), "Remove");
    EXPECT_EQ(SidebarRow::removeHelp(TaskState::needsYou), "Stop and remove");
}

}  // namespace
}  // namespace tovin
