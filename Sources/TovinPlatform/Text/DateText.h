#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Date.h"

namespace tovin::text {

// Dates written for the person, in one locale and one time zone, through ICU's date formats: the
// times of day, weekdays and days shown beside routines, timelines and task rows. Both are given
// at construction so that tests can fix them; `current()` takes the person's.
//
// A plain value, cheap to copy (copies share the time formats made); every member may be called
// from any thread.
class DateText {
  public:
    // `locale` as ICU names it ("en_US"); `timeZone` an Olson name ("Europe/Rome"). Throws Error
    // for a time zone the time-zone data does not know.
    DateText(std::string_view locale, std::string_view timeZone);
    // The person's formatting locale and this computer's time zone.
    static DateText current();

    std::string shortTime(Date date) const;         // "9:41 AM"
    std::string mediumTime(Date date) const;        // "9:41:05 AM", the standard style
    std::string numericDate(Date date) const;       // "3/5/2025"
    std::string weekday(Date date) const;           // "Tuesday"
    std::string shortWeekday(Date date) const;      // "Tue"
    std::string dayAndShortMonth(Date date) const;  // "Mar 5", in the locale's order
    int dayOfMonth(Date date) const;                // 1 to 31
    // The date with the abbreviated date style and the short time style: "Mar 5, 2025, 9:41 AM".
    std::string abbreviatedDateAndTime(Date date) const;
    // ICU's pattern of the short date and the short time together ("M/d/yy, h:mm a"): an editor
    // of dates shows them with the same clock as the texts above.
    std::string shortDateTimePattern() const;

    // How long before or after `now` the date is, in words, by its largest whole calendar unit
    // (years, months, weeks, days, hours, minutes, then seconds) with the named forms where the
    // locale has them: "5 minutes ago", "yesterday", "last week", "in 2 hours", "now".
    std::string relative(Date date, Date now) const;

  private:
    struct Setting;
    explicit DateText(std::shared_ptr<const Setting> setting);
    std::string pattern(Date date, std::string_view skeleton) const;
    // `length` is one of ICU's date format styles.
    std::string time(Date date, int length) const;

    std::shared_ptr<const Setting> setting_;
};

}  // namespace tovin::text
