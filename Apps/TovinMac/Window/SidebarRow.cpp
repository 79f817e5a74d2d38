#include "TovinMac/Window/SidebarRow.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>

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

SidebarRow SidebarRow::make(const TovinTask& task, bool isSelected, bool isPinned, bool isRenaming,
                            Date now, const text::DateText& dates, std::string_view timeZone) {
    const Date latest = task.steps.empty() ? task.created : task.steps.back().date;
    return SidebarRow{
        task.id(),  task.title, task.status, task.state,
        isSelected, isPinned,   isRenaming,  relativeTime(latest, now, dates, timeZone)};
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

std::string SidebarRow::plainStatus(std::string_view status) {
    std::string plain;
    plain.reserve(status.size());
    for (const char c : status) {
        if (c != '*' && c != '_' && c != '`' && c != '#' && c != '>') {
            plain += c;
        }
    }
    return plain;
}

std::string_view SidebarRow::removeHelp(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ? "Stop and remove"
                                                                       : "Remove";
}

}  // namespace tovin
