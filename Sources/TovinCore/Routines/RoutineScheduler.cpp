#include "TovinCore/Routines/RoutineScheduler.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

struct RoutineScheduler::Zone {
    std::unique_ptr<const icu::TimeZone> timeZone;
    std::string name;
};

namespace {

UDate toUDate(Date date) {
    return date.unixSeconds() * 1000.0;
}

Date fromUDate(UDate milliseconds) {
    return Date::fromUnix(milliseconds / 1000.0);
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The longest a step of the schedule can be, a daylight-saving hour included: counting starts
// this many steps short of "now" and never past the run it looks for.
double longestStep(Schedule schedule) {
    constexpr double day = 86'400;
    constexpr double hour = 3'600;
    switch (schedule) {
        case Schedule::daily:
            return day + hour;
        case Schedule::weekly:
            return 7 * day + hour;
        case Schedule::monthly:
            return 31 * day + hour;
    }
    return day + hour;
}

// The `n`th run after `anchor`, counted in calendar fields from the anchor itself, never from an
// earlier run: a day keeps the anchor's local time of day (a night without that hour runs it
// after the gap, that night only), a month keeps its day of the month (pinned to the last day of
// a shorter month, and back on the next). None when the calendar cannot compute it.
std::optional<UDate> runAfter(icu::Calendar& calendar, UDate anchor, Schedule schedule,
                              std::int32_t n) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(anchor, status);
    switch (schedule) {
        case Schedule::daily:
            calendar.add(UCAL_DATE, n, status);
            break;
        case Schedule::weekly:
            calendar.add(UCAL_WEEK_OF_YEAR, n, status);
            break;
        case Schedule::monthly:
            calendar.add(UCAL_MONTH, n, status);
            calendar.set(UCAL_MILLISECOND, 0);
            break;
    }
    const UDate at = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return at;
}

}  // namespace

RoutineScheduler::RoutineScheduler(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}

RoutineScheduler::RoutineScheduler(std::string_view timeZone) {
    std::unique_ptr<const icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        throw Error("Unknown time zone \u201C" + std::string(timeZone) + "\u201D.");
    }
    zone_ = std::make_shared<const Zone>(Zone{std::move(zone), std::string(timeZone)});
}

RoutineScheduler RoutineScheduler::current() {
    std::unique_ptr<const icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return RoutineScheduler(std::make_shared<const Zone>(Zone{std::move(zone), utf8(id)}));
}

const std::string& RoutineScheduler::timeZone() const {
    return zone_->name;
}

Date RoutineScheduler::nextRun(Date now, const Routine& routine) const {
    Date date = routine.nextRun;
    const Date anchor = routine.anchor.value_or(routine.nextRun);
    if (date > now || !std::isfinite(date.secondsSinceReference()) ||
        !std::isfinite(now.secondsSinceReference()) ||
        !std::isfinite(anchor.secondsSinceReference())) {
        return date;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_->timeZone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        return date;
    }
    const double behind = now.unixSeconds() - anchor.unixSeconds();
    std::int32_t step = 0;
    if (behind > 0) {
        const double steps = std::floor(behind / longestStep(routine.schedule)) - 1;
        step = static_cast<std::int32_t>(std::clamp(steps, 0.0, 1e8));
    }
    // Far more than the calendar's lengths can differ by between the first guess and the run.
    for (const std::int32_t last = step + 100'000; step < last; ++step) {
        const std::optional<UDate> run =
            runAfter(calendar, toUDate(anchor), routine.schedule, step);
        if (!run) {
            break;
        }
        const Date at = fromUDate(*run);
        if (at > now) {
            return at;
        }
        date = std::max(date, at);
    }
    // A step the calendar cannot compute ends the counting at the last date reached.
    return date;
}

std::vector<Routine> RoutineScheduler::due(const std::vector<Routine>& routines, Date now) {
    std::vector<Routine> result;
    std::copy_if(routines.begin(), routines.end(), std::back_inserter(result),
                 [&](const Routine& routine) { return routine.nextRun <= now; });
    return result;
}

Routine RoutineScheduler::markRan(const Routine& routine, Date now) const {
    Routine ran = routine;
    // The run the routine was set for keeps its time of day and day of the month from now on.
    ran.anchor = routine.anchor.value_or(routine.nextRun);
    ran.nextRun = nextRun(now, ran);
    return ran;
}

}  // namespace tovin
