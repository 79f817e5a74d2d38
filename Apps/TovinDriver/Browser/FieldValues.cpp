#include "Browser/FieldValues.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::driver::FieldValues {

namespace {

struct FieldToken {
    std::string text;  // case-folded
    bool number = false;
};

bool fieldDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int fieldNumber(std::string_view digits) {
    int n = 0;
    for (char c : digits.substr(0, 9)) {
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string fieldTwo(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string fieldUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The locale a page's language tag names, when ICU knows its language.
std::optional<icu::Locale> fieldLocale(std::string_view tag) {
    if (tag.empty()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status) || locale.isBogus() || std::string(locale.getLanguage()).empty()) {
        return std::nullopt;
    }
    return locale;
}

// Whether the locale writes a short date day first (d/m/y) or month first (m/d/y); nothing when
// it puts the year first or is not known.
std::optional<bool> fieldDayFirst(std::string_view tag) {
    const auto locale = fieldLocale(tag);
    if (!locale) {
        return std::nullopt;
    }
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, *locale));
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const int32_t day = pattern.indexOf(u'd');
    const int32_t month = pattern.indexOf(u'M');
    const int32_t year = pattern.indexOf(u'y');
    if (day < 0 || month < 0 || (year >= 0 && (year < day || year < month))) {
        return std::nullopt;
    }
    return day < month;
}

std::string fieldFolded(std::string_view word) {
    std::string folded = text::caseFolded(word);
    while (!folded.empty() && folded.back() == '.') {
        folded.pop_back();
    }
    return folded;
}

// Month names (English, and the locale's) to their numbers; weekday names to 0.
std::map<std::string, int> fieldNames(std::string_view tag) {
    static const std::array<const char*, 12> english{
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    std::map<std::string, int> names;
    for (int m = 0; m < 12; ++m) {
        const std::string full = english[static_cast<std::size_t>(m)];
        names[full] = m + 1;
        names[full.substr(0, 3)] = m + 1;
    }
    names["sept"] = 9;
    for (const char* day :
         {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon",
          "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat", "sun"}) {
        names[day] = 0;
    }
    if (const auto locale = fieldLocale(tag)) {
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(*locale, status);
        if (U_SUCCESS(status)) {
            for (auto context :
                 {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
                for (auto width :
                     {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
                    int32_t count = 0;
                    const icu::UnicodeString* months = symbols.getMonths(count, context, width);
                    for (int32_t m = 0; m < count && m < 12; ++m) {
                        names.emplace(fieldFolded(fieldUtf8(months[m])), m + 1);
                    }
                    const icu::UnicodeString* days = symbols.getWeekdays(count, context, width);
                    for (int32_t d = 1; d < count; ++d) {
                        names.emplace(fieldFolded(fieldUtf8(days[d])), 0);
                    }
                }
            }
        }
    }
    return names;
}

// The words and numbers of a text, split at blanks and at , / . - ; "15th" reads as 15.
std::vector<FieldToken> fieldTokens(std::string_view text) {
    std::vector<FieldToken> tokens;
    std::string current;
    auto end = [&] {
        if (current.empty()) {
            return;
        }
        FieldToken token{fieldFolded(current), false};
        for (const char* suffix : {"st", "nd", "rd", "th"}) {
            if (token.text.size() > 2 && token.text.ends_with(suffix) &&
                fieldDigits(token.text.substr(0, token.text.size() - 2))) {
                token.text.resize(token.text.size() - 2);
            }
        }
        token.number = fieldDigits(token.text);
        tokens.push_back(std::move(token));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const text::DecodedChar c = text::decodeUtf8(text, i);
        const bool separator = (c.valid && text::isWhitespaceOrNewline(c.codePoint)) ||
                               c.codePoint == ',' || c.codePoint == '/' || c.codePoint == '.' ||
                               c.codePoint == '-';
        if (separator) {
            end();
        } else {
            current.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    end();
    return tokens;
}

bool fieldRealDay(int year, int month, int day) {
    static constexpr std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

std::string fieldPlain(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "the field "Start date"" or "the field".
std::string fieldThe(std::string_view name) {
    return name.empty() ? std::string("the field") : "the field " + fieldPlain(name);
}

constexpr std::array<const char*, 12> kFieldMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

struct FieldDate {
    int year = 0, month = 0, day = 0;
};

// A date, or the sentence that says why the text is none.
std::optional<FieldDate> fieldDate(std::string_view text, std::string_view tag,
                                   std::string_view name, std::string& problem) {
    const std::vector<FieldToken> tokens = fieldTokens(text);
    const std::map<std::string, int> names = fieldNames(tag);
    static const std::set<std::string> fillers{"of", "the", "on", "de", "du", "del", "der", "den"};
    std::vector<std::string> numbers;
    std::vector<int> months;
    bool unknown = false;
    for (const FieldToken& token : tokens) {
        if (token.number) {
            numbers.push_back(token.text);
        } else if (auto named = names.find(token.text); named != names.end()) {
            if (named->second > 0) {
                months.push_back(named->second);
            }
        } else if (!fillers.contains(token.text)) {
            unknown = true;
        }
    }
    const std::string unreadable = fieldPlain(text) + " is not a date " + fieldThe(name) +
                                   " can take: write it as \"15 January 2027\" or \"2027-01-15\".";
    FieldDate date;
    if (!unknown && months.size() == 1 && numbers.size() == 2) {
        const bool yearFirst = numbers[0].size() == 4;
        const std::string& year = yearFirst ? numbers[0] : numbers[1];
        const std::string& day = yearFirst ? numbers[1] : numbers[0];
        if (year.size() == 2 && day.size() <= 2) {
            problem = fieldPlain(text) + " has a two-digit year: write the year in full, as in \"" +
                      day + " " + kFieldMonthNames[static_cast<std::size_t>(months[0] - 1)] +
                      " 20" + year + "\".";
            return std::nullopt;
        }
        if (year.size() != 4 || day.size() > 2) {
            problem = unreadable;
            return std::nullopt;
        }
        date = {fieldNumber(year), months[0], fieldNumber(day)};
    } else if (!unknown && months.empty() && numbers.size() == 3) {
        if (numbers[0].size() == 4 && numbers[1].size() <= 2 && numbers[2].size() <= 2) {
            date = {fieldNumber(numbers[0]), fieldNumber(numbers[1]), fieldNumber(numbers[2])};
        } else if (numbers[0].size() <= 2 && numbers[1].size() <= 2 &&
                   (numbers[2].size() == 4 || numbers[2].size() == 2)) {
            if (numbers[2].size() == 2) {
                problem = fieldPlain(text) +
                          " has a two-digit year: write the year in full, as in \"15 January "
                          "2027\".";
                return std::nullopt;
            }
            const int a = fieldNumber(numbers[0]);
            const int b = fieldNumber(numbers[1]);
            const int year = fieldNumber(numbers[2]);
            bool dayFirst = true;
            if (a > 12 || a == b) {
                dayFirst = true;
            } else if (b > 12) {
                dayFirst = false;
            } else if (const std::optional<bool> order = fieldDayFirst(tag)) {
                dayFirst = *order;
            } else {
                problem =
                    fieldPlain(text) + " could be " + std::to_string(a) + " " +
                    kFieldMonthNames[static_cast<std::size_t>(b - 1)] + " or " + std::to_string(b) +
                    " " + kFieldMonthNames[static_cast<std::size_t>(a - 1)] + " " +
                    std::to_string(year) + ": write the month as a word, as in \"" +
                    std::to_string(a) + " " + kFieldMonthNames[static_cast<std::size_t>(b - 1)] +
                    " " + std::to_string(year) + "\".";
                return std::nullopt;
            }
            date = dayFirst ? FieldDate{year, b, a} : FieldDate{year, a, b};
        } else {
            problem = unreadable;
            return std::nullopt;
        }
    } else {
        problem = unreadable;
        return std::nullopt;
    }
    if (!fieldRealDay(date.year, date.month, date.day) || date.year > 9999) {
        problem = fieldPlain(text) + " is not a day of the calendar.";
        return std::nullopt;
    }
    return date;
}

std::string fieldDateText(const FieldDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// "14:30", "14:30:15", "2:30 pm", "2 pm", "14.30" → "14:30" or "14:30:15".
std::optional<std::string> fieldTime(std::string_view text) {
    std::string folded = text::caseFolded(text::trimWhitespaceAndNewlines(text));
    std::string compact;
    for (char c : folded) {
        if (c != ' ' && c != '.') {
            compact += c;
        } else if (c == '.' && !compact.empty() && compact.back() >= '0' && compact.back() <= '9') {
            compact += ':';  // "14.30"
        }
    }
    int meridiem = 0;
    for (const auto& [suffix, which] : {std::pair<const char*, int>{"am", 1}, {"pm", 2}}) {
        if (compact.ends_with(suffix)) {
            meridiem = which;
            compact.resize(compact.size() - 2);
        }
    }
    std::vector<std::string> parts{""};
    for (char c : compact) {
        if (c == ':' || c == 'h') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() > 3 || !fieldDigits(parts[0]) || parts[0].size() > 2) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].size() != 2 || !fieldDigits(parts[i])) {
            return std::nullopt;
        }
    }
    if (parts.size() == 1 && meridiem == 0) {
        return std::nullopt;
    }
    int hour = fieldNumber(parts[0]);
    const int minute = parts.size() > 1 ? fieldNumber(parts[1]) : 0;
    if (meridiem != 0) {
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || (parts.size() == 3 && fieldNumber(parts[2]) > 59)) {
        return std::nullopt;
    }
    std::string out = fieldTwo(hour) + ":" + fieldTwo(minute);
    if (parts.size() == 3) {
        out += ":" + parts[2];
    }
    return out;
}

// A date and a time: "2027-01-15T14:30", or a date followed by a time ("15 January 2027 at
// 14:30", "15/01/2027, 2:30 pm").
std::optional<std::string> fieldDateTime(std::string_view text, std::string_view tag,
                                         std::string_view name, std::string& problem) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (const auto t = trimmed.find('T'); t != std::string::npos && t == 10) {
        std::string ignored;
        const auto date = fieldDate(trimmed.substr(0, t), tag, name, ignored);
        const auto time = fieldTime(trimmed.substr(t + 1));
        if (date && time) {
            return fieldDateText(*date) + "T" + *time;
        }
    }
    // The time is the last word or the last two ("2:30 pm").
    std::vector<std::size_t> blanks;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == ' ') {
            blanks.push_back(i);
        }
    }
    for (std::size_t k = blanks.size(); k-- > 0 && k + 3 > blanks.size();) {
        const auto time = fieldTime(trimmed.substr(blanks[k] + 1));
        if (!time) {
            continue;
        }
        std::string datePart = text::trimWhitespace(trimmed.substr(0, blanks[k]));
        for (const char* joint : {" at", ","}) {
            if (datePart.ends_with(joint)) {
                datePart.resize(datePart.size() - std::string_view(joint).size());
            }
        }
        const auto date = fieldDate(datePart, tag, name, problem);
        if (!date) {
            return std::nullopt;
        }
        return fieldDateText(*date) + "T" + *time;
    }
    problem = fieldPlain(text) + " is not a date and time " + fieldThe(name) +
              " can take: write it as \"15 January 2027 14:30\" or \"2027-01-15T14:30\".";
    return std::nullopt;
}

std::optional<std::string> fieldMonth(std::string_view text, std::string_view tag) {
    const std::vector<FieldToken> tokens = fieldTokens(text);
    const std::map<std::string, int> names = fieldNames(tag);
    int month = 0;
    int year = 0;
    std::vector<std::string> numbers;
    for (const FieldToken& token : tokens) {
        if (token.number) {
            numbers.push_back(token.text);
        } else if (auto named = names.find(token.text); named != names.end() && named->second > 0) {
            month = named->second;
        } else {
            return std::nullopt;
        }
    }
    if (month != 0 && numbers.size() == 1 && numbers[0].size() == 4) {
        year = fieldNumber(numbers[0]);
    } else if (month == 0 && numbers.size() == 2) {
        const bool yearFirst = numbers[0].size() == 4;
        const std::string& y = yearFirst ? numbers[0] : numbers[1];
        const std::string& m = yearFirst ? numbers[1] : numbers[0];
        if (y.size() != 4 || m.size() > 2) {
            return std::nullopt;
        }
        year = fieldNumber(y);
        month = fieldNumber(m);
    }
    if (year < 1 || month < 1 || month > 12) {
        return std::nullopt;
    }
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d", year, month);
    return out;
}

// "2027-W03", "2027-w3", "week 3 2027", "W3, 2027".
std::optional<std::string> fieldWeek(std::string_view text) {
    int week = 0;
    int year = 0;
    bool named = false;
    for (const FieldToken& token : fieldTokens(text)) {
        if (token.text == "week") {
            named = true;
        } else if (token.number && token.text.size() == 4) {
            year = fieldNumber(token.text);
        } else if (token.number && token.text.size() <= 2 && named) {
            week = fieldNumber(token.text);
        } else if (token.text.size() >= 2 && token.text.size() <= 3 && token.text[0] == 'w' &&
                   fieldDigits(token.text.substr(1))) {
            week = fieldNumber(token.text.substr(1));
        } else {
            return std::nullopt;
        }
    }
    if (year < 1 || week < 1 || week > 53) {
        return std::nullopt;
    }
    char out[16];
    std::snprintf(out, sizeof out, "%04d-W%02d", year, week);
    return out;
}

// A number as the field's value holds it ("1234.5"): grouping left out, the decimal sign a dot.
// A comma is read by the page's language; without one, a text with a comma could be either.
std::optional<std::string> fieldNumberText(std::string_view text, std::string_view tag,
                                           bool& ambiguous) {
    std::string compact;
    for (std::size_t i = 0; i < text.size();) {
        const text::DecodedChar c = text::decodeUtf8(text, i);
        if (!(c.valid && (text::isWhitespaceOrNewline(c.codePoint) || c.codePoint == 0x202F ||
                          c.codePoint == 0x2009 || c.codePoint == '\''))) {
            compact.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    std::string sign;
    if (!compact.empty() && (compact[0] == '-' || compact[0] == '+')) {
        sign = compact[0] == '-' ? "-" : "";
        compact.erase(0, 1);
    } else if (compact.starts_with("\u2212")) {
        sign = "-";
        compact.erase(0, 3);
    }
    char decimal = '.';
    const bool comma = compact.find(',') != std::string::npos;
    const bool dot = compact.find('.') != std::string::npos;
    if (comma && dot) {
        decimal = compact.rfind(',') > compact.rfind('.') ? ',' : '.';
    } else if (comma) {
        const auto locale = fieldLocale(tag);
        if (!locale) {
            ambiguous = true;
            return std::nullopt;
        }
        UErrorCode status = U_ZERO_ERROR;
        icu::DecimalFormatSymbols symbols(*locale, status);
        if (U_FAILURE(status)) {
            ambiguous = true;
            return std::nullopt;
        }
        decimal =
            fieldUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)) == ","
                ? ','
                : '.';
    }
    const char grouping = decimal == ',' ? '.' : ',';
    std::string whole;
    std::string fraction;
    bool inFraction = false;
    for (char c : compact) {
        if (c == decimal) {
            if (inFraction) {
                return std::nullopt;
            }
            inFraction = true;
        } else if (c == grouping && !inFraction) {
            continue;
        } else if (c >= '0' && c <= '9') {
            (inFraction ? fraction : whole) += c;
        } else {
            return std::nullopt;
        }
    }
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    return sign + (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
}

// "#ff8800", "#F80", "rgb(255, 136, 0)" → "#ff8800".
std::optional<std::string> fieldColour(std::string_view text) {
    const std::string folded = text::lowercased(text::trimWhitespaceAndNewlines(text));
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (folded.size() == 7 && folded[0] == '#' &&
        std::all_of(folded.begin() + 1, folded.end(), hex)) {
        return folded;
    }
    if (folded.size() == 4 && folded[0] == '#' &&
        std::all_of(folded.begin() + 1, folded.end(), hex)) {
        return std::string("#") + folded[1] + folded[1] + folded[2] + folded[2] + folded[3] +
               folded[3];
    }
    if (folded.starts_with("rgb(") && folded.ends_with(")")) {
        std::vector<int> channels;
        std::string current;
        for (char c : folded.substr(4, folded.size() - 5) + ",") {
            if (c == ',') {
                if (!fieldDigits(current) || current.size() > 3 || fieldNumber(current) > 255) {
                    return std::nullopt;
                }
                channels.push_back(fieldNumber(current));
                current.clear();
            } else if (c != ' ') {
                current += c;
            }
        }
        if (channels.size() == 3) {
            char out[8];
            std::snprintf(out, sizeof out, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace

bool takesWhole(std::string_view type) {
    for (const char* whole :
         {"date", "time", "datetime-local", "month", "week", "number", "range", "color"}) {
        if (type == whole) {
            return true;
        }
    }
    return false;
}

Reading read(std::string_view type, std::string_view text, std::string_view locale,
             std::string_view name) {
    Reading reading;
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    auto refuse = [&](const std::string& what, const std::string& example) {
        reading.problem = fieldPlain(trimmed) + " is not " + what + " " + fieldThe(name) +
                          " can take: write it as " + example + ".";
        return reading;
    };
    if (type == "date") {
        if (auto date = fieldDate(trimmed, locale, name, reading.problem)) {
            reading.value = fieldDateText(*date);
        }
        return reading;
    }
    if (type == "datetime-local") {
        reading.value = fieldDateTime(trimmed, locale, name, reading.problem);
        return reading;
    }
    if (type == "time") {
        reading.value = fieldTime(trimmed);
        return reading.value ? reading : refuse("a time", "\"14:30\" or \"2:30 pm\"");
    }
    if (type == "month") {
        reading.value = fieldMonth(trimmed, locale);
        return reading.value ? reading : refuse("a month", "\"January 2027\" or \"2027-01\"");
    }
    if (type == "week") {
        reading.value = fieldWeek(trimmed);
        return reading.value ? reading : refuse("a week", "\"2027-W03\" or \"week 3 2027\"");
    }
    if (type == "number" || type == "range") {
        bool ambiguous = false;
        reading.value = fieldNumberText(trimmed, locale, ambiguous);
        if (!reading.value && ambiguous) {
            reading.problem = fieldPlain(trimmed) +
                              " could be read two ways: write the number with a dot before its "
                              "decimals and no other marks, as in \"1234.5\".";
            return reading;
        }
        return reading.value ? reading : refuse("a number", "\"1234.5\"");
    }
    if (type == "color") {
        reading.value = fieldColour(trimmed);
        return reading.value ? reading : refuse("a colour", "\"#ff8800\"");
    }
    reading.value = std::string(text);
    return reading;
}

}  // namespace tovin::driver::FieldValues
