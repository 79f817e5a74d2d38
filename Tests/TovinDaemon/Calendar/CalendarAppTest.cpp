#include <gtest/gtest.h>

#include <unicode/timezone.h>
#include <nlohmann/json.hpp>

#include "Support/FakeCalendarStore.h"
#include "TovinDaemon/Connectors/Calendar/CalendarApp.h"
#include "TovinDaemon/Gates/AppError.h"

namespace tovin {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Tests read and write local time in New York, in winter (five hours behind UTC).
class CalendarAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    static CalendarTime local(int year, unsigned month, unsigned day, int hour = 0,
                              int minute = 0) {
        const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                         std::chrono::day{day}};
        return CalendarTime(date) + hours(hour + 5) + minutes(minute);
    }

    std::string run(CalendarApp& app, const std::string& tool, const nlohmann::json& arguments) {
        return app.call(tool, arguments.dump(), {});
    }

    std::shared_ptr<testing::FakeCalendarStore> store = [] {
        auto made = std::make_shared<testing::FakeCalendarStore>();
        made->calendars = {{"personal", "Personal", "On This Computer"},
                           {"work-cal", "Work", "Office"}};
        made->taskLists = {{"tasks", "Personal", "On This Computer"},
                           {"work", "Work", "On This Computer"},
                           {"homework", "Homework", "On This Computer"}};
        return made;
    }();
    CalendarApp calendar{CalendarApp::Kind::calendar, store};
    CalendarApp reminders{CalendarApp::Kind::reminders, store};
};

TEST_F(CalendarAppTest, ReadsTheThreeDateFormsInLocalTimeAndNothingElse) {
    const struct {
        nlohmann::json value;
        std::optional<CalendarTime> expected;
    } cases[] = {
        {"2025-03-01T09:30", local(2025, 3, 1, 9, 30)},
        {"2025-03-01 09:30", local(2025, 3, 1, 9, 30)},
        {" \t2025-03-01T09:30 ", local(2025, 3, 1, 9, 30)},
        {"2025-03-01", local(2025, 3, 1)},
        {"2025-03-01T9h", local(2025, 3, 1)},  // the minute form fails, the first ten read
        {"today", std::nullopt},
        {"next week", std::nullopt},
        {"", std::nullopt},
        {"2025-02-30", std::nullopt},
        {20250301, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarApp::date(&c.value), c.expected) << c.value.dump();
    }
    EXPECT_EQ(CalendarApp::date(nullptr), std::nullopt);
}

TEST_F(CalendarAppTest, ListsTheWholeDayOfToWithAllDayAndTimedLines) {
    store->storedEvents = {
        {"Late", std::nullopt, local(2025, 3, 1, 23, 30), local(2025, 3, 2, 1, 0), false, "Work"},
        {std::nullopt, "", local(2025, 3, 1, 9, 0), local(2025, 3, 1, 9, 45), false, "Personal"},
        {"Holiday", std::nullopt, local(2025, 3, 1), local(2025, 3, 2), true, "Personal"},
        {"Next day", std::nullopt, local(2025, 3, 2, 0, 30), local(2025, 3, 2, 1, 0), false,
         "Work"},
    };
    EXPECT_EQ(run(calendar, "list_events", {{"from", "2025-03-01"}, {"to", "2025-03-01"}}),
              "2025-03-01 all day Holiday (Personal)\n"
              "2025-03-01 09:00–09:45 Untitled @  (Personal)\n"
              "2025-03-01 23:30–01:00 Late (Work)");
}

TEST_F(CalendarAppTest, KeepsTheHundredEarliestEvents) {
    for (int i = 149; i >= 0; --i) {
        store->storedEvents.push_back({"E" + std::to_string(i), std::nullopt,
                                       local(2025, 3, 1) + minutes(i),
                                       local(2025, 3, 1) + minutes(i + 1), false, "Work"});
    }
    const std::string text =
        run(calendar, "list_events", {{"from", "2025-03-01"}, {"to", "2025-03-01"}});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 99);
    EXPECT_TRUE(text.starts_with("2025-03-01 00:00–00:01 E0 (Work)\n"));
    EXPECT_TRUE(text.ends_with("01:40 E99 (Work)"));
}

TEST_F(CalendarAppTest, SaysWhichCalendarsWereSearchedWhenNothingIsFound) {
    EXPECT_EQ(run(calendar, "list_events", {{"from", "2025-03-01"}, {"to", "2025-03-03"}}),
              "No events from Saturday 1 March 2025 to Monday 3 March 2025 in your calendar "
              "(Personal (On This Computer), Work (Office)). An account not added to your calendar "
              "(often Outlook’s) isn’t here: read it in its app.");
    EXPECT_EQ(
        CalendarApp::noEvents(local(2025, 3, 1), local(2025, 3, 1), {}),
        "No events from Saturday 1 March 2025 to Saturday 1 March 2025 in your calendar "
        "(no calendars). An account not added to your calendar (often Outlook’s) isn’t here: read "
        "it in its app.");
}

TEST_F(CalendarAppTest, RefusesArgumentsItCannotRead) {
    const struct {
        std::string tool;
        std::string arguments;
        std::string error;
    } cases[] = {
        {"list_events", R"({"from":"today","to":"2025-03-01"})", "Dates as YYYY-MM-DD"},
        {"list_events", "not json", "Dates as YYYY-MM-DD"},
        {"add_event", R"({"title":"Lunch","start":"2025-03-01T12:00"})",
         "An event needs a title, a start and an end"},
        {"add_event", R"({"start":"2025-03-01T12:00","end":"2025-03-01T13:00"})",
         "An event needs a title, a start and an end"},
        {"add_reminder", R"({"title":""})", "A reminder needs a title"},
        {"add_reminder", R"([1,2])", "A reminder needs a title"},
        {"nope", "{}", "No tool nope"},
    };
    for (const auto& c : cases) {
        CalendarApp& app = c.tool == "add_reminder" ? reminders : calendar;
        try {
            app.call(c.tool, c.arguments, {});
            ADD_FAILURE() << c.tool << " " << c.arguments;
        } catch (const AppError& error) {
            EXPECT_EQ(error, AppError::failed(c.error)) << c.tool << " " << c.arguments;
        }
    }
    EXPECT_TRUE(store->addedEvents.empty());
    EXPECT_TRUE(store->addedReminders.empty());
}

TEST_F(CalendarAppTest, AddsEventsAtLeastOneMinuteLong) {
    EXPECT_EQ(run(calendar, "add_event",
                  {{"title", "Lunch"},
                   {"start", "2025-03-01T12:00"},
                   {"end", "2025-03-01T11:00"},
                   {"location", "Café"}}),
              "Added “Lunch” on 2025-03-01 12:00 to Personal.");
    EXPECT_EQ(run(calendar, "add_event",
                  {{"title", ""},
                   {"start", "2025-03-02 08:00"},
                   {"end", "2025-03-02T09:15"},
                   {"notes", 3}}),
              "Added “” on 2025-03-02 08:00 to Personal.");
    ASSERT_EQ(store->addedEvents.size(), 2U);
    EXPECT_EQ(store->addedEvents[0].end - store->addedEvents[0].start, minutes(1));
    EXPECT_EQ(store->addedEvents[0].location, "Café");
    EXPECT_EQ(store->addedEvents[1].end, local(2025, 3, 2, 9, 15));
    EXPECT_EQ(store->addedEvents[1].notes, std::nullopt);
}

TEST_F(CalendarAppTest, AddsRemindersWithDueDatesToTheNamedOrDefaultList) {
    const struct {
        nlohmann::json arguments;
        std::optional<DueDate> due;
        std::optional<std::string> listId;
        std::string text;
    } cases[] = {
        {{{"title", "Pay"}, {"due", "2025-06-01"}, {"list", "work"}},
         DueDate{2025, 6, 1, std::nullopt, std::nullopt},
         "work",
         "Added “Pay” to Work."},
        {{{"title", "Call"}, {"due", "2025-06-01T08:00"}},
         DueDate{2025, 6, 1, 8, 0},
         std::nullopt,
         "Added “Call” to Personal."},
        {{{"title", "Read"}, {"due", "next week"}, {"list", "Errands"}},
         std::nullopt,
         std::nullopt,
         "Added “Read” to Personal."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(reminders, "add_reminder", c.arguments), c.text) << c.arguments.dump();
        EXPECT_EQ(store->addedReminders.back().due, c.due) << c.arguments.dump();
        EXPECT_EQ(store->addedReminders.back().listId, c.listId) << c.arguments.dump();
    }
}

TEST_F(CalendarAppTest, ListsOpenRemindersOfTheListsWhoseTitlesContainTheName) {
    store->tasks = {
        {"work", {"Report", local(2025, 6, 1, 14, 0), "Work"}, false},
        {"tasks", {"Groceries", std::nullopt, "Personal"}, false},
        {"homework", {std::nullopt, std::nullopt, "Homework"}, false},
        {"work", {"Done already", std::nullopt, "Work"}, true},
    };
    EXPECT_EQ(run(reminders, "list_reminders", {{"list", "WORK"}}),
              "Report (due 2025-06-01) [Work]\nUntitled [Homework]");
    EXPECT_EQ(run(reminders, "list_reminders", {{"list", 4}}),
              "Report (due 2025-06-01) [Work]\nGroceries [Personal]\nUntitled [Homework]");
    EXPECT_EQ(run(reminders, "list_reminders", {{"list", "Errands"}}), "No open reminders.");
}

TEST_F(CalendarAppTest, AsksForAccessBeforeAnyToolAndRemembersIt) {
    store->reachable = false;
    for (const std::string tool : {"nope", "list_events"}) {
        try {
            calendar.call(tool, "{}", {});
            ADD_FAILURE() << tool;
        } catch (const AppError& error) {
            EXPECT_STREQ(error.what(),
                         "Tovin can’t reach Calendar. It needs the desktop’s "
                         "calendar service (evolution-data-server).");
        }
    }
    EXPECT_EQ(store->opens, 2);
    store->reachable = true;
    EXPECT_THROW(calendar.call("nope", "{}", {}), AppError);
    EXPECT_THROW(calendar.call("nope", "{}", {}), AppError);
    EXPECT_EQ(store->opens, 3);
}

TEST_F(CalendarAppTest, OffersTheToolsOfItsKind) {
    EXPECT_EQ(calendar.listTools({}).at(0).name, "list_events");
    EXPECT_TRUE(calendar.listTools({}).at(0).readOnly);
    EXPECT_EQ(reminders.listTools({}).at(1).name, "add_reminder");
    EXPECT_FALSE(reminders.listTools({}).at(1).readOnly);
    EXPECT_EQ(CalendarApp::kindNamed("reminders"), CalendarApp::Kind::reminders);
    EXPECT_EQ(CalendarApp::kindNamed("apps"), std::nullopt);
}

}  // namespace
}  // namespace tovin
