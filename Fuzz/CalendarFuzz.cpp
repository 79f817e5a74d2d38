// Property: a listing keeps the earliest occurrences in order, as many as the list limit holds,
// each with its text.
// The person's calendar data as the calendar connector reads it: events and reminders of any title,
// place and time (as far as the store's times go), listed for the dates a model asks, and the
// earliest kept of however many repeats a range holds. The fuzzer's bytes are the store's items,
// then the tool's arguments.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Tests/Support/FakeCalendarStore.h"
#include "TovinDaemon/Connectors/Calendar/CalendarApp.h"
#include "TovinDaemon/Connectors/Calendar/EarliestEvents.h"
#include "TovinDaemon/Gates/AppError.h"

namespace {

using namespace tovin;

std::int64_t calendarNumber(fuzz::Input& input) {
    std::int64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        value = value * 256 + input.byte();
    }
    return value - (std::int64_t{1} << 39);  // seconds, about 17,000 years either way
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    auto store = std::make_shared<testing::FakeCalendarStore>();
    store->calendars = {{"c1", "Personal", "On This Computer"}, {"c2", "Work", "Online"}};
    store->taskLists = {{"t1", "Tasks", "On This Computer"}};
    const std::size_t count = input.byte() % 8;
    for (std::size_t i = 0; i < count; ++i) {
        CalendarEvent event;
        event.title = std::string(input.text());
        if (input.byte() & 1) {
            event.location = std::string(input.text());
        }
        event.start = CalendarTime(std::chrono::seconds(calendarNumber(input)));
        event.end = event.start + std::chrono::seconds(input.byte() * 600);
        event.allDay = input.byte() & 1;
        event.calendar = i % 2 == 0 ? "Personal" : "Work";
        // A repeating event: the store gives every occurrence.
        const int repeats = input.byte() % 4 == 0 ? 110 : 1;
        for (int r = 0; r < repeats; ++r) {
            store->storedEvents.push_back(event);
            event.start += std::chrono::hours(24);
            event.end += std::chrono::hours(24);
        }
        testing::FakeCalendarStore::Task task;
        task.listId = "t1";
        task.reminder.title = event.title;
        task.reminder.due = event.start;
        task.reminder.list = "Tasks";
        store->tasks.push_back(task);
    }
    // The earliest kept as they come are those a sort of all keeps.
    EarliestEvents earliest(CalendarStore::listLimit);
    for (const CalendarEvent& event : store->storedEvents) {
        earliest.add(event);
    }
    const std::vector<CalendarEvent> kept = std::move(earliest).take();
    std::vector<CalendarEvent> sorted = store->storedEvents;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    TOVIN_FUZZ_CHECK(kept.size() == std::min(sorted.size(), CalendarStore::listLimit));
    std::vector<CalendarEvent> keptSorted = kept;
    std::stable_sort(keptSorted.begin(), keptSorted.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < keptSorted.size(); ++i) {
        TOVIN_FUZZ_CHECK(keptSorted[i].start == sorted[i].start &&
                         keptSorted[i].title == sorted[i].title &&
                         keptSorted[i].calendar == sorted[i].calendar);
    }

    const std::string arguments(input.rest());
    CalendarApp app(choice & 1 ? CalendarApp::Kind::reminders : CalendarApp::Kind::calendar, store);
    static const char* const kTools[] = {"list_events", "add_event", "list_reminders",
                                         "add_reminder"};
    try {
        const std::string text = app.call(kTools[choice / 2 % 4], arguments, {});
        TOVIN_FUZZ_CHECK(!text.empty());
    } catch (const AppError&) {
    }
    return 0;
}
