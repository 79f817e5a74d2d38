// The calendar connector against Evolution Data Server: each run starts a private session bus in a
// fresh home, where the calendar services start on demand with the calendars written below.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/timezone.h>

#include "TovinDaemon/Connectors/Calendar/CalendarApp.h"
#include "TovinDaemon/Connectors/Calendar/EdsCalendarStore.h"
#include "TovinDaemon/Gates/AppError.h"

// The calendar registry's bus watcher keeps a few GDBus allocations for the life of the process.
// GLib is built without frame pointers, so only the slow unwinder reaches the frame to match.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:e_dbus_object_manager_client_new_for_bus_sync\n";
}

namespace tovin {
namespace {

namespace fs = std::filesystem;

void writeCalendarFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

const char* const kPersonalCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovin tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250301\r\n"
    "DTEND;VALUE=DATE:20250302\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250401T130000Z\r\n"
    "DTEND:20250401T131500Z\r\nRRULE:FREQ=DAILY;COUNT=120\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

const char* const kPersonalTasks =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovin tests//EN\r\n"
    "BEGIN:VTODO\r\nUID:done\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Finished\r\nSTATUS:"
    "COMPLETED\r\n"
    "COMPLETED:20250102T000000Z\r\nPERCENT-COMPLETE:100\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

class CalendarAppIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = new fs::path(fs::temp_directory_path() /
                             ("tovin-calendar-" + std::to_string(getpid())));
        fs::remove_all(*home_);
        const fs::path data = *home_ / "data";
        const fs::path config = *home_ / "config";
        writeCalendarFile(data / "evolution/calendar/system/calendar.ics", kPersonalCalendar);
        writeCalendarFile(data / "evolution/tasks/system/tasks.ics", kPersonalTasks);
        for (const char* name : {"Work", "Homework"}) {
            writeCalendarFile(config / "evolution/sources" / (std::string(name) + ".source"),
                              std::string("[Data Source]\nDisplayName=") + name +
                                  "\nEnabled=true\nParent=local-stub\n\n[Task List]\n"
                                  "BackendName=local\n");
        }
        setenv("HOME", home_->c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CACHE_HOME", (*home_ / "cache").c_str(), 1);
        setenv("TZ", "America/New_York", 1);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));

        int address[2];
        ASSERT_EQ(pipe(address), 0);
        bus_ = fork();
        ASSERT_GE(bus_, 0);
        if (bus_ == 0) {
            // The bus (and the services it started) ends with this test program. Ending it sooner
            // would end the program too: GLib exits when the session bus closes under it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(address[1], STDOUT_FILENO);
            close(address[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(address[1]);
        std::string line;
        char c = 0;
        while (read(address[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(address[0]);
        ASSERT_FALSE(line.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        store_ = new std::shared_ptr<CalendarStore>(makeEdsCalendarStore());
    }

    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
        // The calendar services write their cache until the bus ends them, after this program:
        // a detached shell removes the home once the bus has gone.
        const std::string bus = std::to_string(bus_);
        const pid_t cleaner = fork();
        if (cleaner == 0) {
            setsid();
            if (fork() == 0) {
                execlp("sh", "sh", "-c",
                       "while kill -0 \"$0\" 2>/dev/null; do sleep 0.2; done; sleep 2; "
                       "rm -rf \"$1\"",
                       bus.c_str(), home_->c_str(), static_cast<char*>(nullptr));
            }
            _exit(0);
        }
        waitpid(cleaner, nullptr, 0);
        delete home_;
    }

    static std::string run(CalendarApp& app, const std::string& tool,
                           const std::string& arguments) {
        return app.call(tool, arguments, {});
    }

    static inline fs::path* home_ = nullptr;
    static inline pid_t bus_ = -1;
    static inline std::shared_ptr<CalendarStore>* store_ = nullptr;

    CalendarApp calendar{CalendarApp::Kind::calendar, *store_};
    CalendarApp reminders{CalendarApp::Kind::reminders, *store_};
};

TEST_F(CalendarAppIntegrationTest, ListsTheDesktopsEventsWithRepeatsExpanded) {
    const std::string empty =
        run(calendar, "list_events", R"({"from":"2025-02-01","to":"2025-02-02"})");
    EXPECT_EQ(empty,
              "No events from Saturday 1 February 2025 to Sunday 2 February 2025 in your "
              "calendar (Birthdays & Anniversaries (Contacts), Personal (On This Computer)). An "
              "account not added to your calendar (often "
              "Outlook’s) isn’t here: read it in its app.");
    for (const char* from : {"2025-03-01", "2025-03-01T00:00", "2025-03-01 00:00"}) {
        EXPECT_EQ(run(calendar, "list_events",
                      std::string(R"({"from":")") + from + R"(","to":"2025-03-01"})"),
                  "2025-03-01 all day Holiday (Personal)")
            << from;
    }
    const std::string many =
        run(calendar, "list_events", R"({"from":"2025-04-01","to":"2025-12-31"})");
    EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 99);
    EXPECT_TRUE(many.starts_with("2025-04-01 09:00–09:15 Standup (Personal)\n")) << many;
    EXPECT_TRUE(many.ends_with("2025-07-09 09:00–09:15 Standup (Personal)")) << many;
    EXPECT_THROW(run(calendar, "list_events", R"({"from":"today","to":"2025-03-01"})"), AppError);
}

TEST_F(CalendarAppIntegrationTest, AddsEventsToTheDefaultCalendar) {
    EXPECT_EQ(
        run(calendar, "add_event",
            R"({"title":"Lunch","start":"2025-05-06T12:00","end":"2025-05-06T11:00","location":"Café"})"),
        "Added “Lunch” on 2025-05-06 12:00 to Personal.");
    EXPECT_THROW(run(calendar, "add_event", R"({"title":"Lunch","start":"2025-05-06T12:00"})"),
                 AppError);
    EXPECT_EQ(run(calendar, "list_events", R"({"from":"2025-05-06","to":"2025-05-06"})"),
              "2025-05-06 09:00–09:15 Standup (Personal)\n"
              "2025-05-06 12:00–12:01 Lunch @ Café (Personal)");
}

TEST_F(CalendarAppIntegrationTest, AddsAndListsOpenReminders) {
    EXPECT_EQ(run(reminders, "list_reminders", "{}"), "No open reminders.");
    EXPECT_EQ(run(reminders, "add_reminder", R"({"title":"Pay","due":"2025-06-01","list":"work"})"),
              "Added “Pay” to Work.");
    EXPECT_EQ(run(reminders, "add_reminder",
                  R"({"title":"Essay","due":"2025-06-02T08:00","list":"Homework"})"),
              "Added “Essay” to Homework.");
    EXPECT_EQ(
        run(reminders, "add_reminder", R"({"title":"Read","due":"next week","list":"Errands"})"),
        "Added “Read” to Personal.");
    const std::string work = run(reminders, "list_reminders", R"({"list":"work"})");
    EXPECT_NE(work.find("Pay (due 2025-06-01) [Work]"), std::string::npos) << work;
    EXPECT_NE(work.find("Essay (due 2025-06-02) [Homework]"), std::string::npos) << work;
    EXPECT_EQ(work.find("Read"), std::string::npos) << work;
    EXPECT_EQ(run(reminders, "list_reminders", R"({"list":"personal"})"), "Read [Personal]");
}

}  // namespace
}  // namespace tovin
