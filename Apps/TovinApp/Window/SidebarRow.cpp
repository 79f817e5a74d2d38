#include "TovinApp/Window/SidebarRow.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <optional>

#include "TovinUI/StateStyle.h"

namespace tovin {
namespace {

// Whole calendar days from the start of `from`'s day to the start of `to`'s day in the zone.
std::optional<std::int32_t> sidebarDaysBetween(Date from, Date to, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))),
        status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto dayStart = [&](Date date) -> std::optional<UDate> {
        calendar.setTime(date.unixSeconds() * 1000.0, status);
        calendar.set(UCAL_HOUR_OF_DAY, 0);
        calendar.set(UCAL_MINUTE, 0);
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        const UDate start = calendar.getTime(status);
        return U_FAILURE(status) ? std::nullopt : std::optional<UDate>(start);
    };
    const auto start = dayStart(from);
    const auto end = dayStart(to);
    if (!start || !end) {
        return std::nullopt;
    }
    calendar.setTime(*start, status);
    const std::int32_t days = calendar.fieldDifference(*end, UCAL_DATE, status);
    return U_FAILURE(status) ? std::nullopt : std::optional<std::int32_t>(days);
}

}  // namespace

SidebarTimes::SidebarTimes(Date now, const text::DateText& dates, std::string_view timeZone)
    : now_(now), timeZone_(timeZone), dates_(dates) {
    std::shared_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone->clone(), status);
    std::array<Date, 8> starts{};
    for (int i = 0; i < 8; ++i) {
        calendar.setTime(now.unixSeconds() * 1000.0, status);
        calendar.add(UCAL_DATE, 1 - i, status);
        calendar.set(UCAL_HOUR_OF_DAY, 0);
        calendar.set(UCAL_MINUTE, 0);
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        starts[static_cast<std::size_t>(i)] = Date::fromUnix(calendar.getTime(status) / 1000.0);
    }
    if (U_FAILURE(status)) {
        return;
    }
    starts_ = starts;
    localDay_ = [zone](Date date) {
        UErrorCode offsetStatus = U_ZERO_ERROR;
        std::int32_t raw = 0;
        std::int32_t daylight = 0;
        const double ms = date.unixSeconds() * 1000.0;
        zone->getOffset(ms, false, raw, daylight, offsetStatus);
        return static_cast<std::int64_t>(std::floor((ms + raw + daylight) / 86'400'000.0));
    };
}

const std::string& SidebarTimes::of(Date date) {
    if (!starts_) {
        fallback_ = SidebarRow::relativeTime(date, now_, dates_, timeZone_);
        return fallback_;
    }
    const std::array<Date, 8>& starts = *starts_;
    if (date >= starts[1] && date < starts[0]) {
        const auto minute = static_cast<std::int64_t>(std::floor(date.unixSeconds() / 60.0));
        auto found = times_.find(minute);
        if (found == times_.end()) {
            found = times_.emplace(minute, dates_.shortTime(date)).first;
        }
        return found->second;
    }
    if (date >= starts[7] && date < starts[1]) {
        std::int64_t back = 2;
        while (back < 7 && date < starts[static_cast<std::size_t>(back)]) {
            ++back;
        }
        auto found = weekdays_.find(back);
        if (found == weekdays_.end()) {
            found = weekdays_.emplace(back, dates_.shortWeekday(date)).first;
        }
        return found->second;
    }
    const std::int64_t day = localDay_(date);
    auto found = days_.find(day);
    if (found == days_.end()) {
        found = days_.emplace(day, dates_.dayAndShortMonth(date)).first;
    }
    return found->second;
}

SidebarRow SidebarRow::make(const TaskEntry& task, bool isSelected, bool isPinned, bool isRenaming,
                            SidebarTimes& times) {
    return SidebarRow{task.id(),  task.title, task.status, task.state,
                      isSelected, isPinned,   isRenaming,  times.of(task.latest)};
}

SidebarRow SidebarRow::make(const TaskEntry& task, bool isSelected, bool isPinned, bool isRenaming,
                            Date now, const text::DateText& dates, std::string_view timeZone) {
    return SidebarRow{
        task.id(),  task.title, task.status, task.state,
        isSelected, isPinned,   isRenaming,  relativeTime(task.latest, now, dates, timeZone)};
}

std::string SidebarRow::relativeTime(Date date, Date now, const text::DateText& dates,
                                     std::string_view timeZone) {
    const std::optional<std::int32_t> days = sidebarDaysBetween(date, now, timeZone);
    if (days && *days == 0) {
        return dates.shortTime(date);
    }
    // From the start of the day six days back up to now: the weekday names never repeat.
    if (days && *days >= 1 && *days <= 6 && date < now) {
        return dates.shortWeekday(date);
    }
    return dates.dayAndShortMonth(date);
}

std::string_view SidebarRow::removeHelp(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ? "Stop and remove"
                                                                       : "Remove";
}

}  // namespace tovin
