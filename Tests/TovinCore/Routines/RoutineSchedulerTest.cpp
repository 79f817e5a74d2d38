#include "TovinCore/Routines/RoutineScheduler.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

Date at(const char* text) {
    auto date = Date::parseIso8601(text);
    if (!date) {
        throw Error(std::string("bad date in test: ") + text);
    }
    return *date;
}

Routine routine(Schedule schedule, Date nextRun) {
    return Routine(Uuid::random(), "Check the train times", schedule, nextRun);
}

struct NextRunCase {
    const char* name;
    const char* zone;
    Schedule schedule;
    Date nextRun;
    Date now;
    Date expected;
};

TEST(RoutineSchedulerTest, NextRun) {
    using enum Schedule;
    const char* rome = "Europe/Rome";
    const NextRunCase cases[] = {
        {"not yet due: unchanged", rome, daily, at("2024-05-10T09:00:00+02:00"),
         at("2024-05-10T08:59:59+02:00"), at("2024-05-10T09:00:00+02:00")},
        {"due exactly now: the next day", rome, daily, at("2024-05-10T09:00:00+02:00"),
         at("2024-05-10T09:00:00+02:00"), at("2024-05-11T09:00:00+02:00")},
        {"three missed days: tomorrow, not made up", rome, daily, at("2024-05-07T09:00:00+02:00"),
         at("2024-05-10T09:30:00+02:00"), at("2024-05-11T09:00:00+02:00")},
        {"daily across the spring-forward night keeps 09:00", rome, daily,
         at("2024-03-30T09:00:00+01:00"), at("2024-03-30T09:00:00+01:00"),
         at("2024-03-31T09:00:00+02:00")},
        {"daily across the fall-back night keeps 09:00", rome, daily,
         at("2024-10-26T09:00:00+02:00"), at("2024-10-26T09:00:00+02:00"),
         at("2024-10-27T09:00:00+01:00")},
        {"daily at an hour the spring-forward day skips runs an hour later", rome, daily,
         at("2024-03-30T02:30:00+01:00"), at("2024-03-30T02:30:00+01:00"),
         at("2024-03-31T03:30:00+02:00")},
        {"daily at an hour the fall-back day repeats runs at the first one", rome, daily,
         at("2024-10-26T02:30:00+02:00"), at("2024-10-26T02:30:00+02:00"),
         at("2024-10-27T02:30:00+02:00")},
        {"weekly across the spring-forward night", rome, weekly, at("2024-03-25T08:00:00+01:00"),
         at("2024-03-25T08:00:00+01:00"), at("2024-04-01T08:00:00+02:00")},
        {"weekly after weeks missed", rome, weekly, at("2024-01-01T08:00:00+01:00"),
         at("2024-02-14T12:00:00+01:00"), at("2024-02-19T08:00:00+01:00")},
        {"weekly in another zone follows that zone's change", "America/New_York", weekly,
         at("2024-03-05T07:00:00-05:00"), at("2024-03-05T07:00:00-05:00"),
         at("2024-03-12T07:00:00-04:00")},
        {"monthly on the 31st: February 28", rome, monthly, at("2023-01-31T09:00:00+01:00"),
         at("2023-01-31T09:00:00+01:00"), at("2023-02-28T09:00:00+01:00")},
        {"monthly on the 31st: February 29 in a leap year", rome, monthly,
         at("2024-01-31T09:00:00+01:00"), at("2024-01-31T09:00:00+01:00"),
         at("2024-02-29T09:00:00+01:00")},
        {"monthly on the 31st: back to March 31 in one computation", rome, monthly,
         at("2023-01-31T09:00:00+01:00"), at("2023-03-01T00:00:00+01:00"),
         at("2023-03-31T09:00:00+02:00")},
        {"monthly stored on February 28 stays on the 28th", rome, monthly,
         at("2023-02-28T09:00:00+01:00"), at("2023-02-28T09:00:00+01:00"),
         at("2023-03-28T09:00:00+02:00")},
        {"monthly on the 30th through February", rome, monthly, at("2024-01-30T09:00:00+01:00"),
         at("2024-03-05T00:00:00+01:00"), at("2024-03-30T09:00:00+01:00")},
        {"monthly over the year's end", rome, monthly, at("2024-12-31T18:00:00+01:00"),
         at("2024-12-31T18:00:00+01:00"), at("2025-01-31T18:00:00+01:00")},
        {"monthly drops a fraction of a second", rome, monthly,
         at("2024-01-15T09:00:00+01:00").adding(0.75), at("2024-01-15T10:00:00+01:00"),
         at("2024-02-15T09:00:00+01:00")},
    };
    for (const auto& c : cases) {
        const RoutineScheduler scheduler(c.zone);
        const Date next = scheduler.nextRun(c.now, routine(c.schedule, c.nextRun));
        EXPECT_EQ(next, c.expected)
            << c.name << ": got " << next.iso8601() << ", expected " << c.expected.iso8601();
    }
}

TEST(RoutineSchedulerTest, DueRoutinesOnceEachInTheirOrderThenMovedPastNow) {
    const RoutineScheduler scheduler("Europe/Rome");
    const Date now = at("2024-05-10T09:30:00+02:00");
    const Routine missed = routine(Schedule::daily, at("2024-05-07T09:00:00+02:00"));
    const Routine later = routine(Schedule::daily, at("2024-05-10T09:31:00+02:00"));
    const Routine exactlyNow = routine(Schedule::monthly, now);

    const auto due = RoutineScheduler::due({missed, later, exactlyNow}, now);
    EXPECT_EQ(due, (std::vector{missed, exactlyNow}));

    const Routine ran = scheduler.markRan(missed, now);
    EXPECT_EQ(ran.id(), missed.id());
    EXPECT_EQ(ran.request, missed.request);
    EXPECT_EQ(ran.nextRun, at("2024-05-11T09:00:00+02:00"));
    EXPECT_TRUE(RoutineScheduler::due({ran}, now).empty());
}

TEST(RoutineSchedulerTest, ARoutineKeepsItsOwnTimeAndDayAfterTheCalendarMovedOneRun) {
    using enum Schedule;
    struct Case {
        const char* name;
        Schedule schedule;
        Date set;
        std::vector<Date> runs;  // each run in turn, every one marked ran at its own time
    };
    const Case cases[] = {
        {"daily at 02:30 across the night without that hour",
         daily,
         at("2024-03-30T02:30:00+01:00"),
         {at("2024-03-31T03:30:00+02:00"), at("2024-04-01T02:30:00+02:00"),
          at("2024-04-02T02:30:00+02:00")}},
        {"monthly on the 31st through February and April",
         monthly,
         at("2023-01-31T09:00:00+01:00"),
         {at("2023-02-28T09:00:00+01:00"), at("2023-03-31T09:00:00+02:00"),
          at("2023-04-30T09:00:00+02:00"), at("2023-05-31T09:00:00+02:00")}},
        {"monthly on the 30th after a leap February",
         monthly,
         at("2024-01-30T09:00:00+01:00"),
         {at("2024-02-29T09:00:00+01:00"), at("2024-03-30T09:00:00+01:00")}},
    };
    const RoutineScheduler scheduler("Europe/Rome");
    for (const Case& c : cases) {
        Routine moving = routine(c.schedule, c.set);
        for (const Date& expected : c.runs) {
            moving = scheduler.markRan(moving, moving.nextRun);
            EXPECT_EQ(moving.nextRun, expected) << c.name << ": got " << moving.nextRun.iso8601()
                                                << ", expected " << expected.iso8601();
            EXPECT_EQ(moving.anchor, c.set) << c.name;
        }
        // Kept across a save and a launch.
        const Routine stored = decodeJson<Routine>(encodeJson(moving));
        EXPECT_EQ(stored, moving) << c.name;
    }
    // A year of missed days counts from the set time in one step.
    const Routine longAgo = routine(daily, at("2023-03-30T02:30:00+02:00"));
    EXPECT_EQ(scheduler.markRan(longAgo, at("2024-05-10T12:00:00+02:00")).nextRun,
              at("2024-05-11T02:30:00+02:00"));
}

TEST(RoutineSchedulerTest, UnknownTimeZoneIsRefused) {
    EXPECT_THROW(RoutineScheduler("Europe/Atlantis"), Error);
    EXPECT_EQ(RoutineScheduler("Europe/Rome").timeZone(), "Europe/Rome");
    EXPECT_FALSE(RoutineScheduler::current().timeZone().empty());
}

}  // namespace
}  // namespace tovin
