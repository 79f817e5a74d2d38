#include "TovinCore/Task/TaskList.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

UDate udateOf(Date date) {
    return date.unixSeconds() * 1000.0;
}

// Midnight of the day of `date` in `calendar`'s zone, as milliseconds.
std::optional<UDate> startOfDay(icu::Calendar& calendar, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udateOf(date), status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate start = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return start;
}

std::optional<std::int32_t> wholeDaysBetween(Date from, Date to, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicodeOf(timeZone)));
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const auto start = startOfDay(calendar, from);
    const auto end = startOfDay(calendar, to);
    if (!start || !end) {
        return std::nullopt;
    }
    calendar.setTime(*start, status);
    const std::int32_t days = calendar.fieldDifference(*end, UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return days;
}

std::string taskDateText(Date date, const TaskExport::DateStyle& style) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(style.locale.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMMMdjmm"), locale, status));
    if (U_FAILURE(status) || !format) {
        return date.iso8601();
    }
    format->adoptTimeZone(icu::TimeZone::createTimeZone(unicodeOf(style.timeZone)));
    icu::UnicodeString out;
    format->format(udateOf(date), out);
    return utf8Of(out);
}

// Pretty JSON as the export writes it: two spaces a level, " : " between key and value.
void writeExportJson(const Json& value, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            out += indent;
            out += dumpJson(Json(it.key()));
            out += " : ";
            writeExportJson(it.value(), depth + 1, out);
        }
        out += "\n" + closing + "}";
        return;
    }
    if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out += ",\n";
            }
            out += indent;
            writeExportJson(value[i], depth + 1, out);
        }
        out += "\n" + closing + "]";
        return;
    }
    out += dumpJson(value);
}

std::string resultPath(const Url& location) {
    if (location.isFile()) {
        return location.filePath();
    }
    return text::percentDecode(location.path()).value_or(location.path());
}

bool isFileNameBreak(char32_t c) {
    switch (c) {
        case '/':
        case ':':
        case '\\':
        case '?':
        case '%':
        case '*':
        case '|':
        case '"':
        case '<':
        case '>':
            return true;
        default:
            // Control characters in a file name are invisible and break tools that list files.
            return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    }
}

}  // namespace

namespace TaskDays {

std::string_view label(TaskDay day) {
    switch (day) {
        case TaskDay::today:
            return "Today";
        case TaskDay::yesterday:
            return "Yesterday";
        case TaskDay::week:
            return "Previous 7 Days";
        case TaskDay::month:
            return "Previous 30 Days";
        case TaskDay::older:
            return "Older";
    }
    return {};
}

std::optional<TaskDay> fromNumber(int number) {
    if (number < 0 || number > 4) {
        return std::nullopt;
    }
    return static_cast<TaskDay>(number);
}

TaskDay of(Date date, Date now, std::string_view timeZone) {
    const auto days = wholeDaysBetween(date, now, timeZone);
    if (!days || *days <= 0) {
        return TaskDay::today;
    }
    if (*days == 1) {
        return TaskDay::yesterday;
    }
    if (*days <= 7) {
        return TaskDay::week;
    }
    if (*days <= 30) {
        return TaskDay::month;
    }
    return TaskDay::older;
}

std::vector<std::pair<TaskDay, std::vector<TovinTask>>> group(const std::vector<TovinTask>& tasks,
                                                              Date now, std::string_view timeZone) {
    std::array<std::vector<TovinTask>, 5> groups;
    for (const auto& task : tasks) {
        groups[static_cast<std::size_t>(of(task.created, now, timeZone))].push_back(task);
    }
    std::vector<std::pair<TaskDay, std::vector<TovinTask>>> out;
    for (const auto day : allCases) {
        auto& members = groups[static_cast<std::size_t>(day)];
        if (!members.empty()) {
            out.emplace_back(day, std::move(members));
        }
    }
    return out;
}

}  // namespace TaskDays

void TaskMarks::pin(const Uuid& id, bool on) {
    if (on) {
        pinned.insert(id);
        archived.erase(id);
    } else {
        pinned.erase(id);
    }
}

void TaskMarks::archive(const Uuid& id, bool on) {
    if (on) {
        archived.insert(id);
        pinned.erase(id);
    } else {
        archived.erase(id);
    }
}

void TaskMarks::rename(const Uuid& id, std::string_view title) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(title);
    if (trimmed.empty()) {
        titles.erase(id);
        return;
    }
    titles[id] = text::prefix(trimmed, 120);
}

void TaskMarks::forget(const Uuid& id) {
    archived.erase(id);
    pinned.erase(id);
    titles.erase(id);
}

TaskMarks TaskMarks::load(const std::shared_ptr<Database>& database) {
    if (!database) {
        return {};
    }
    return database->documentKeepingUnreadable<TaskMarks>(documentName).value_or(TaskMarks{});
}

void TaskMarks::save(const std::shared_ptr<Database>& database) const {
    if (!database) {
        return;
    }
    try {
        database->setDocumentKeepingUnreadable(documentName, *this);
    } catch (const std::exception&) {
        // The marks in memory stay; the stored ones are untouched.
    }
}

void Codec<TaskMarks>::encode(Json& out, const TaskMarks& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("archived", std::vector<Uuid>(value.archived.begin(), value.archived.end()));
    w.required("pinned", std::vector<Uuid>(value.pinned.begin(), value.pinned.end()));
    std::map<std::string, std::string> titles;
    for (const auto& [id, title] : value.titles) {
        titles.emplace(id.string(), title);
    }
    w.required("titles", titles);
}

TaskMarks Codec<TaskMarks>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    TaskMarks marks;
    for (const auto& id : r.optional<std::vector<Uuid>>("archived", {})) {
        marks.archived.insert(id);
    }
    for (const auto& id : r.optional<std::vector<Uuid>>("pinned", {})) {
        marks.pinned.insert(id);
    }
    for (const auto& [key, title] : r.optional<std::map<std::string, std::string>>("titles", {})) {
        const auto id = Uuid::parse(key);
        if (!id) {
            codec::dataCorrupted("Invalid task identifier \"" + key + "\" in the titles.");
        }
        marks.titles[*id] = title;
    }
    return marks;
}

namespace TaskExport {

DateStyle DateStyle::current() {
    icu::UnicodeString zoneId;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    zone->getID(zoneId);
    return DateStyle{icu::Locale::getDefault().getName(), utf8Of(zoneId)};
}

std::string markdown(const TovinTask& task, const DateStyle& style) {
    std::vector<std::string> lines = {
        "# " + task.title, "", "_" + taskDateText(task.created, style) + "_", "",
        "**You:** " + task.request, "",
    };
    std::optional<std::string> lastMessage;
    for (const auto& step : task.steps) {
        switch (step.sender) {
            case TaskStep::Sender::assistant:
                lines.push_back("- " + step.text);
                break;
            case TaskStep::Sender::person:
                lines.push_back("**You:** " + step.text);
                lines.emplace_back();
                break;
            case TaskStep::Sender::message:
                lines.push_back("**Tovin:** " + step.text);
                lines.emplace_back();
                lastMessage = step.text;
                break;
        }
    }
    if (!lines.back().empty()) {
        lines.emplace_back();
    }
    if (task.state == TaskState::done && !task.status.empty() && task.status != lastMessage) {
        lines.push_back("**Tovin:** " + task.status);
        lines.emplace_back();
    }
    if (!task.results.empty()) {
        lines.emplace_back("## Results");
        lines.emplace_back();
        for (const auto& result : task.results) {
            std::string line = "- " + result.title;
            if (result.location) {
                line += " (" + resultPath(*result.location) + ")";
            }
            lines.push_back(std::move(line));
        }
        lines.emplace_back();
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines[i];
    }
    // What the person typed into the task's sign-in card never leaves in a file.
    return TaskSecrets::redact(out, task.id());
}

std::string json(const TovinTask& task) {
    CodecOptions options;
    options.dates = DateForm::iso8601;
    Json record = encodeJson(task, options);
    TaskSecrets::redact(record, task.id());
    std::string out;
    writeExportJson(record, 0, out);
    return out;
}

std::string fileName(const TovinTask& task, std::string_view extension) {
    std::string name;
    const std::string& title = task.title;
    for (std::size_t i = 0; i < title.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(title, i);
        if (decoded.codePoint == 0x2026) {
            // dropped
        } else if (isFileNameBreak(decoded.codePoint)) {
            name += '-';
        } else {
            name.append(title, i, decoded.length);
        }
        i += decoded.length;
    }
    name = text::trimWhitespaceAndNewlines(name);
    // A leading dot would make a hidden file.
    const std::size_t firstShown = name.find_first_not_of('.');
    name = firstShown == std::string::npos ? std::string() : name.substr(firstShown);
    name = text::trimWhitespaceAndNewlines(name);
    if (name.empty()) {
        name = "Task";
    } else {
        name = text::prefix(name, 80);
    }
    return name + "." + std::string(extension);
}

}  // namespace TaskExport

}  // namespace tovin
