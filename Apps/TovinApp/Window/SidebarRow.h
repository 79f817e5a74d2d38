#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TovinApp/Store/TaskEntry.h"
#include "TovinPlatform/Text/DateText.h"

namespace tovin {

// The relative times of one refresh of the sidebar, the same texts as `SidebarRow::relativeTime`:
// the day boundaries around `now` are worked out once, and each text is formatted once per
// minute or day, so a list of ten thousand tasks does not make ten thousand formatters.
// Not shared between threads.
class SidebarTimes {
  public:
    SidebarTimes(Date now, const text::DateText& dates, std::string_view timeZone);
    const std::string& of(Date date);

  private:
    Date now_;
    std::string timeZone_;
    const text::DateText& dates_;
    // The starts of tomorrow, today and the six days before; none when the zone is unknown.
    std::optional<std::array<Date, 8>> starts_;
    std::function<std::int64_t(Date)> localDay_;
    std::map<std::int64_t, std::string> times_;
    std::map<std::int64_t, std::string> weekdays_;
    std::map<std::int64_t, std::string> days_;
    std::string fallback_;
};

// What one task row of the sidebar shows, as a value: the row is redrawn only when this changes.
// The relative time is worked out when the value is made, so two values made at different
// moments differ exactly when their time texts do.
struct SidebarRow {
    Uuid id;
    SharedText title;
    SharedText status;  // its beginning, as much as the row can show (statusLinePart)
    TaskState state = TaskState::running;
    bool isSelected = false;
    bool isPinned = false;
    bool isRenaming = false;
    std::string time;

    static SidebarRow make(const TaskEntry& task, bool isSelected, bool isPinned, bool isRenaming,
                           Date now, const text::DateText& dates, std::string_view timeZone);
    static SidebarRow make(const TaskEntry& task, bool isSelected, bool isPinned, bool isRenaming,
                           SidebarTimes& times);

    // The time of `date` seen at `now`: the time alone on the same day, the short weekday for the
    // six days before today, else the day and short month.
    static std::string relativeTime(Date date, Date now, const text::DateText& dates,
                                    std::string_view timeZone);
    // "Stop and remove" while the task needs the person or runs, else "Remove".
    static std::string_view removeHelp(TaskState state);

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

}  // namespace tovin
