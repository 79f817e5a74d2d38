#include "TovinCore/Routines/RoutineScheduler.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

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

// One step of a schedule from the calendar's current time; false when the calendar cannot
// compute it. `anchorDay` is the day of the month of the routine's stored next run, which a
// monthly routine keeps where the month has it.
bool advance(icu::Calendar& calendar, Schedule schedule, std::int32_t anchorDay) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate before = calendar.getTime(status);
    // Calendar fields, not fixed lengths: a day across a daylight-saving change keeps the local
    // time of day.
    switch (schedule) {
        case Schedule::daily:
            calendar.add(UCAL_DATE, 1, status);
            break;
        case Schedule::weekly:
            calendar.add(UCAL_WEEK_OF_YEAR, 1, status);
            break;
        case Schedule::monthly: {
            // Adding a month pins the 31st to a shorter month's last day; going back to the
            // anchor's day lets a routine of the 31st run on March 31 after February 28.
            calendar.add(UCAL_MONTH, 1, status);
            if (U_FAILURE(status)) {
                return false;
            }
            std::int32_t days = calendar.getActualMaximum(UCAL_DAY_OF_MONTH, status);
            if (U_FAILURE(status) || days <= 0) {
                status = U_ZERO_ERROR;
                days = 28;
            }
            calendar.set(UCAL_DATE, std::min(anchorDay, days));
            calendar.set(UCAL_MILLISECOND, 0);
            break;
        }
    }
    const UDate after = calendar.getTime(status);
    // A step that does not move forward would never get past "now".
    return U_SUCCESS(status) && after > before;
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
    if (date > now || !std::isfinite(date.secondsSinceReference()) ||
        !std::isfinite(now.secondsSinceReference())) {
        return date;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_->timeZone, icu::Locale::getRoot(), status);
    calendar.setTime(toUDate(date), status);
    const std::int32_t anchorDay = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return date;
    }
    while (!(date > now) && advance(calendar, routine.schedule, anchorDay)) {
        date = fromUDate(calendar.getTime(status));
    }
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
    ran.nextRun = nextRun(now, routine);
    return ran;
}

}  // namespace tovin
