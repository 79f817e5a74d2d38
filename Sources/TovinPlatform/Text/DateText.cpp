#include "TovinPlatform/Text/DateText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <mutex>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin::text {

struct DateText::Setting {
    icu::Locale locale;
    std::unique_ptr<const icu::TimeZone> timeZone;
    // The formats made so far: making one reads the locale's data (about ten times the cost of
    // a format), and a list of rows asks for one per row. ICU's formats are not safe to use from
    // two threads at once: all under the lock.
    mutable std::mutex formatsLock;
    // The time-of-day formats, by ICU style.
    mutable std::map<icu::DateFormat::EStyle, std::unique_ptr<icu::DateFormat>> timeFormats;
    // The formats of the skeletons asked for ("EEE", "MMMd"...), and the generator that finds
    // their patterns, itself the costliest to make.
    mutable std::unique_ptr<icu::DateTimePatternGenerator> generator;
    mutable std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>>
        skeletonFormats;
};

namespace {

UDate icuDateOf(Date date) {
    return date.unixSeconds() * 1000.0;
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

DateText::DateText(std::shared_ptr<const Setting> setting) : setting_(std::move(setting)) {}

DateText::DateText(std::string_view locale, std::string_view timeZone) {
    auto setting = std::make_shared<Setting>();
    setting->locale = icu::Locale::createFromName(std::string(locale).c_str());
    setting->timeZone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
    if (!setting->timeZone || *setting->timeZone == icu::TimeZone::getUnknown()) {
        throw Error("Unknown time zone: " + std::string(timeZone));
    }
    setting_ = std::move(setting);
}

DateText DateText::current() {
    // One setting for the program: the formatting locale is read once, and ICU keeps the
    // computer's time zone from its first reading, so every call would make the same. Shared,
    // the formats one list of rows made serve the next refresh of it.
    static const std::shared_ptr<const Setting> shared = [] {
        auto setting = std::make_shared<Setting>();
        setting->locale = icu::Locale::createFromName(numberLocaleName().c_str());
        setting->timeZone.reset(icu::TimeZone::createDefault());
        return setting;
    }();
    return DateText(shared);
}

// The time of day in one of ICU's lengths, in the setting's language and time zone.
std::string DateText::time(Date date, int length) const {
    const auto style = static_cast<icu::DateFormat::EStyle>(length);
    const std::lock_guard lock(setting_->formatsLock);
    std::unique_ptr<icu::DateFormat>& format = setting_->timeFormats[style];
    if (!format) {
        format.reset(icu::DateFormat::createTimeInstance(style, setting_->locale));
        if (!format) {
            return {};
        }
        format->setTimeZone(*setting_->timeZone);
    }
    icu::UnicodeString out;
    format->format(icuDateOf(date), out);
    return utf8Of(out);
}

std::string DateText::shortTime(Date date) const {
    return time(date, icu::DateFormat::kShort);
}

std::string DateText::mediumTime(Date date) const {
    return time(date, icu::DateFormat::kMedium);
}

std::string DateText::numericDate(Date date) const {
    return pattern(date, "yMd");
}

std::string DateText::pattern(Date date, std::string_view skeleton) const {
    const std::lock_guard lock(setting_->formatsLock);
    auto found = setting_->skeletonFormats.find(skeleton);
    if (found == setting_->skeletonFormats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        if (!setting_->generator) {
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(setting_->locale, status));
            if (U_FAILURE(status) || !generator) {
                return {};
            }
            setting_->generator = std::move(generator);
        }
        const icu::UnicodeString best = setting_->generator->getBestPattern(
            icu::UnicodeString::fromUTF8(
                icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
            status);
        auto format = std::make_unique<icu::SimpleDateFormat>(best, setting_->locale, status);
        if (U_FAILURE(status)) {
            return {};
        }
        format->setTimeZone(*setting_->timeZone);
        found = setting_->skeletonFormats.emplace(std::string(skeleton), std::move(format)).first;
    }
    icu::UnicodeString out;
    found->second->format(icuDateOf(date), out);
    return utf8Of(out);
}

std::string DateText::weekday(Date date) const {
    return pattern(date, "EEEE");
}
std::string DateText::shortWeekday(Date date) const {
    return pattern(date, "EEE");
}
std::string DateText::dayAndShortMonth(Date date) const {
    return pattern(date, "MMMd");
}

int DateText::dayOfMonth(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*setting_->timeZone, setting_->locale, status);
    calendar.setTime(icuDateOf(date), status);
    const int day = calendar.get(UCAL_DAY_OF_MONTH, status);
    return U_FAILURE(status) ? 0 : day;
}

std::string DateText::abbreviatedDateAndTime(Date date) const {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, setting_->locale));
    if (!format) {
        return {};
    }
    format->setTimeZone(*setting_->timeZone);
    icu::UnicodeString out;
    format->format(icuDateOf(date), out);
    return utf8Of(out);
}

std::string DateText::shortDateTimePattern() const {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, setting_->locale));
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) {
        return "M/d/yy, h:mm a";
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return utf8Of(pattern);
}

std::string DateText::relative(Date date, Date now) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*setting_->timeZone, setting_->locale, status);
    calendar.setTime(icuDateOf(now), status);
    // Each difference moves the calendar on by that many units, so the next is what is left.
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        const int32_t difference = calendar.fieldDifference(icuDateOf(date), step.field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (difference != 0) {
            offset = difference;
            unit = step.unit;
            break;
        }
    }
    icu::RelativeDateTimeFormatter formatter(setting_->locale, nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    formatter.format(offset, unit, out, status);
    return U_FAILURE(status) ? std::string() : utf8Of(out);
}

}  // namespace tovin::text
