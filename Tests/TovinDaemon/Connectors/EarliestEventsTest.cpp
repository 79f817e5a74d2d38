#include "TovinDaemon/Connectors/Calendar/EarliestEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovin {
namespace {

CalendarEvent eventAt(int minute, std::string title) {
    CalendarEvent event;
    event.title = std::move(title);
    event.start = CalendarTime(std::chrono::minutes(minute));
    event.end = event.start + std::chrono::minutes(30);
    return event;
}

// What the listing keeps of all of them: sorted by start, equal starts in the order they came,
// the first `limit`.
std::vector<std::string> keptOfAll(std::vector<CalendarEvent> events, std::size_t limit) {
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    events.resize(std::min(limit, events.size()));
    std::vector<std::string> titles;
    for (const CalendarEvent& event : events) {
        titles.push_back(*event.title);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// Kept as they come, the same few a sort of all of them keeps, in the order they came.
TEST(EarliestEventsTest, KeepsWhatASortOfAllKeepsFirst) {
    std::vector<CalendarEvent> events;
    for (int i = 0; i < 500; ++i) {
        events.push_back(eventAt((i * 7919) % 97, "e" + std::to_string(1000 + i)));
    }
    for (const std::size_t limit : {0u, 1u, 3u, 100u, 500u, 600u}) {
        SCOPED_TRACE(limit);
        EarliestEvents earliest(limit);
        for (const CalendarEvent& event : events) {
            earliest.add(event);
        }
        const std::vector<CalendarEvent> kept = std::move(earliest).take();
        std::vector<std::string> titles;
        for (const CalendarEvent& event : kept) {
            titles.push_back(*event.title);
        }
        EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));  // the order they came
        EXPECT_EQ(titles, keptOfAll(events, limit));
    }
}

}  // namespace
}  // namespace tovin
