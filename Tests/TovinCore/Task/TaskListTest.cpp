#include "TovinCore/Task/TaskList.h"

#include <gtest/gtest.h>

#include <iostream>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kTaskId = *Uuid::parse("6B0E1C2A-3F4D-4E5F-8A9B-0C1D2E3F4A5B");
// 2025-03-10 09:00:00 UTC
constexpr Date kNow = Date::fromUnix(1741597200);

TovinTask makeTask(std::string title, Date created = kNow) {
    return TovinTask(kTaskId, "Find a train to Florence", std::move(title), TaskState::done, "", {},
                     std::nullopt, {}, created, std::nullopt);
}

TaskStep step(TaskStep::Sender sender, std::string text) {
    TaskStep s;
    s.id = kTaskId;
    s.text = std::move(text);
    s.sender = sender;
    s.date = kNow;
    return s;
}

TEST(TaskListTest, GroupsTasksByDay) {
    const struct {
        double hoursBefore;
        TaskDay day;
    } cases[] = {
        {8 + 55.0 / 60, TaskDay::today}, {9 + 5.0 / 60, TaskDay::yesterday},
        {7 * 24 + 8, TaskDay::week},     {7 * 24 + 10, TaskDay::month},
        {30 * 24, TaskDay::month},       {31 * 24, TaskDay::older},
        {-24, TaskDay::today},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TaskDays::of(kNow.adding(-c.hoursBefore * 3600), kNow, "UTC"), c.day)
            << c.hoursBefore;
    }
    // Calendar days, not spans of 24 hours: across the change to summer time in Rome.
    const Date saturdayNoon = Date::fromUnix(1743246000);  // 2025-03-29 12:00 +01:00
    const Date mondayEarly = Date::fromUnix(1743373800);   // 2025-03-31 00:30 +02:00
    EXPECT_EQ(TaskDays::of(saturdayNoon, mondayEarly, "Europe/Rome"), TaskDay::week);
    EXPECT_EQ(TaskDays::of(mondayEarly.adding(-3600), mondayEarly, "Europe/Rome"),
              TaskDay::yesterday);

    auto today1 = makeTask("a");
    auto old = makeTask("b", kNow.adding(-40 * 86400.0));
    auto today2 = makeTask("c", kNow.adding(-60));
    const auto groups = TaskDays::group({today1, old, today2}, kNow, "UTC");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, TaskDay::today);
    EXPECT_EQ(groups[0].second, (std::vector<TovinTask>{today1, today2}));
    EXPECT_EQ(groups[1].first, TaskDay::older);
    EXPECT_TRUE(TaskDays::group({}, kNow, "UTC").empty());
    EXPECT_EQ(TaskDays::label(TaskDay::week), "Previous 7 Days");
    EXPECT_EQ(TaskDays::fromNumber(5), std::nullopt);
}

TEST(TaskListTest, MarksPinArchiveRenameAndForget) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    TaskMarks marks;
    marks.archive(a, true);
    marks.pin(a, true);
    EXPECT_TRUE(marks.pinned.contains(a));
    EXPECT_FALSE(marks.archived.contains(a));
    marks.archive(a, true);
    EXPECT_FALSE(marks.pinned.contains(a));
    marks.pin(a, false);
    EXPECT_TRUE(marks.archived.contains(a));

    marks.rename(a, " Budget ");
    EXPECT_EQ(marks.titles.at(a), "Budget");
    marks.rename(a, std::string(130, 'x'));
    EXPECT_EQ(marks.titles.at(a), std::string(120, 'x'));
    marks.rename(a, "   ");
    EXPECT_FALSE(marks.titles.contains(a));

    marks.rename(a, "A");
    marks.pin(b, true);
    marks.rename(b, "B");
    marks.forget(a);
    EXPECT_EQ(marks, (TaskMarks{{}, {b}, {{b, "B"}}}));
}

TEST(TaskListTest, MarksAreStoredAndAnUnreadableDocumentIsKept) {
    const auto database = Database::inMemory();
    EXPECT_EQ(TaskMarks::load(database), TaskMarks{});
    EXPECT_EQ(TaskMarks::load(nullptr), TaskMarks{});

    TaskMarks marks;
    marks.pin(kTaskId, true);
    marks.rename(kTaskId, "Trip");
    marks.save(database);
    EXPECT_EQ(TaskMarks::load(database), marks);

    database->setDocument("taskMarks", Json{{"pinned", {kTaskId.string()}}});
    EXPECT_EQ(TaskMarks::load(database), (TaskMarks{{}, {kTaskId}, {}}));

    const Json bad = {{"pinned", "not a list"}, {"titles", {{kTaskId.string(), "Kept title"}}}};
    database->setDocument("taskMarks", bad);
    EXPECT_EQ(TaskMarks::load(database), TaskMarks{});
    TaskMarks{}.save(database);
    EXPECT_EQ(database->document<Json>("taskMarks.unreadable"), bad);
}

TEST(TaskListTest, MarkdownExport) {
    const TaskExport::DateStyle style{"en_US", "UTC"};
    const std::string header =
        "# Train to Florence\n\n_March 10, 2025 at 9:00\u202FAM_\n\n**You:** Find a train to "
        "Florence\n";
    TovinTask task = makeTask("Train to Florence");
    EXPECT_EQ(TaskExport::markdown(task, style), header);

    task.steps = {step(TaskStep::Sender::assistant, "Looked up trains"),
                  step(TaskStep::Sender::person, "The cheapest, please"),
                  step(TaskStep::Sender::message, "All set"),
                  step(TaskStep::Sender::assistant, "Saved the ticket")};
    task.status = "All set";
    const std::string steps =
        "\n- Looked up trains\n**You:** The cheapest, please\n\n**Tovin:** All set\n\n- Saved the "
        "ticket\n";
    EXPECT_EQ(TaskExport::markdown(task, style), header + steps);

    task.status = "Booked the 9:10 train";
    TaskResult file{kTaskId, TaskResult::Kind::file, "ticket one.pdf",
                    Url::fromFilePath("/home/a/Task/ticket one.pdf")};
    TaskResult link{kTaskId, TaskResult::Kind::link, "Timetable",
                    Url::parse("https://trains.example/time%20table?day=1")};
    TaskResult note{kTaskId, TaskResult::Kind::note, "A note", std::nullopt};
    task.results = {file, link, note};
    EXPECT_EQ(TaskExport::markdown(task, style),
              header + steps +
                  "\n**Tovin:** Booked the 9:10 train\n\n## Results\n\n- ticket one.pdf "
                  "(/home/a/Task/ticket one.pdf)\n- Timetable (/time table)\n- A note\n");

    task.state = TaskState::failed;
    task.results.clear();
    EXPECT_EQ(TaskExport::markdown(task, style), header + steps);
    EXPECT_EQ(TaskExport::markdown(makeTask("Zug"), {"de_DE", "Europe/Berlin"}),
              "# Zug\n\n_10. März 2025 um 10:00_\n\n**You:** Find a train to Florence\n");
}

TEST(TaskListTest, JsonExport) {
    TovinTask task = makeTask("Train/Florence");
    task.results = {
        TaskResult{kTaskId, TaskResult::Kind::link, "Site", Url::parse("https://a.example/x")}};
    const std::string expected = R"({
  "attachments" : [],
  "created" : "2025-03-10T09:00:00Z",
  "id" : "6B0E1C2A-3F4D-4E5F-8A9B-0C1D2E3F4A5B",
  "request" : "Find a train to Florence",
  "results" : [
    {
      "id" : "6B0E1C2A-3F4D-4E5F-8A9B-0C1D2E3F4A5B",
      "kind" : "link",
      "location" : "https://a.example/x",
      "title" : "Site"
    }
  ],
  "state" : "done",
  "status" : "",
  "steps" : [],
  "title" : "Train/Florence"
})";
    EXPECT_EQ(TaskExport::json(task), expected);
}

TEST(TaskListTest, FileNames) {
    const struct {
        std::string title;
        const char* extension;
        std::string name;
    } cases[] = {
        {"Q3: sales/costs", "md", "Q3- sales-costs.md"},
        {"Report\u2026", "md", "Report.md"},
        {"\u2026", "md", "Task.md"},
        {"  ", "json", "Task.json"},
        {std::string(100, 'a'), "json", std::string(80, 'a') + ".json"},
        {std::string(79, 'a') + " b", "md", std::string(79, 'a') + " .md"},
        {"a\\b?c%d*e|f\"g<h>i", "md", "a-b-c-d-e-f-g-h-i.md"},
        // No hidden files and no control characters.
        {"..profile", "md", "profile.md"},
        {". . x", "md", ". x.md"},
        {"line\nbreak\ttab\x7f", "md", "line-break-tab-.md"},
        {"...", "md", "Task.md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TaskExport::fileName(makeTask(c.title), c.extension), c.name) << c.title;
    }
}

}  // namespace
}  // namespace tovin
