#include "TovinDaemon/Connectors/Calendar/CalendarApp.h"

#include <algorithm>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

constexpr std::size_t kCalendarItemLimit = CalendarStore::listLimit;

// Every format reads and writes fixed English patterns in this computer's time zone. ICU formats
// are not safe to share between threads, so each use gets its own.
std::unique_ptr<icu::SimpleDateFormat> calendarFormat(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        throw Error(std::string("Date format failed: ") + u_errorName(status));
    }
    format->setLenient(false);
    return format;
}

std::string calendarFormatted(const char* pattern, CalendarTime time) {
    icu::UnicodeString out;
    calendarFormat(pattern)->format(static_cast<UDate>(time.time_since_epoch().count()) * 1000.0,
                                    out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The whole of `text` read with `pattern`, else nothing.
std::optional<CalendarTime> calendarParsed(const char* pattern, const icu::UnicodeString& text) {
    auto format = calendarFormat(pattern);
    icu::ParsePosition position(0);
    const UDate when = format->parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) {
        return std::nullopt;
    }
    return CalendarTime(std::chrono::seconds(static_cast<long long>(when / 1000.0)));
}

std::unique_ptr<icu::Calendar> calendarAt(CalendarTime time) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
    if (U_FAILURE(status)) {
        throw Error(std::string("Calendar failed: ") + u_errorName(status));
    }
    calendar->setTime(static_cast<UDate>(time.time_since_epoch().count()) * 1000.0, status);
    return calendar;
}

std::optional<std::string> calendarString(const nlohmann::json& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

const nlohmann::json* calendarValue(const nlohmann::json& arguments, const char* key) {
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

std::string kindTitle(CalendarApp::Kind kind) {
    return kind == CalendarApp::Kind::calendar ? "Calendar" : "Reminders";
}

}  // namespace

std::optional<CalendarApp::Kind> CalendarApp::kindNamed(std::string_view name) {
    if (name == "calendar") {
        return Kind::calendar;
    }
    if (name == "reminders") {
        return Kind::reminders;
    }
    return std::nullopt;
}

CalendarApp::CalendarApp(Kind kind, std::shared_ptr<CalendarStore> store)
    : kind_(kind), store_(std::move(store)) {}

std::vector<AppToolInfo> CalendarApp::listTools(std::stop_token) {
    if (kind_ == Kind::calendar) {
        return {
            {"list_events", "Events in the person's calendars between two dates (YYYY-MM-DD).",
             R"({"type":"object","properties":{"from":{"type":"string"},"to":{"type":"string"}},"required":["from","to"]})",
             true},
            {"add_event", "Add an event. Times as YYYY-MM-DDTHH:MM in local time.",
             R"({"type":"object","properties":{"title":{"type":"string"},"start":{"type":"string"},"end":{"type":"string"},"location":{"type":"string"},"notes":{"type":"string"}},"required":["title","start","end"]})",
             false},
        };
    }
    return {
        {"list_reminders", "Open reminders, optionally in one list.",
         R"({"type":"object","properties":{"list":{"type":"string"}}})", true},
        {"add_reminder",
         "Add a reminder, with an optional due date (YYYY-MM-DD or YYYY-MM-DDTHH:MM) and list.",
         R"({"type":"object","properties":{"title":{"type":"string"},"due":{"type":"string"},"list":{"type":"string"}},"required":["title"]})",
         false},
    };
}

std::string CalendarApp::call(const std::string& tool, const std::string& arguments,
                              std::stop_token stop) {
    nlohmann::json parsed = tryParseJson(arguments).value_or(nlohmann::json());
    if (!parsed.is_object()) {
        parsed = nlohmann::json::object();
    }
    std::lock_guard lock(mutex_);
    access(stop);
    if (tool == "list_events") {
        return listEvents(parsed, stop);
    }
    if (tool == "add_event") {
        return addEvent(parsed, stop);
    }
    if (tool == "list_reminders") {
        return listReminders(parsed, stop);
    }
    if (tool == "add_reminder") {
        return addReminder(parsed, stop);
    }
    throw AppError::failed("No tool " + tool);
}

void CalendarApp::access(std::stop_token stop) {
    if (granted_) {
        return;
    }
    try {
        store_->open(stop);
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        // Nothing on Linux grants or refuses calendar access: the only way to fail is a calendar
        // service that does not answer.
        throw AppError::failed(
            "Tovin can’t reach " + kindTitle(kind_) +
            ". It needs the desktop’s calendar service (evolution-data-server).");
    }
    granted_ = true;
}

std::optional<CalendarTime> CalendarApp::date(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const std::string& raw = value->get_ref<const std::string&>();
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const auto last = raw.find_last_not_of(" \t");
    const icu::UnicodeString trimmed =
        icu::UnicodeString::fromUTF8(std::string_view(raw).substr(first, last - first + 1));
    icu::UnicodeString spaced(trimmed);
    spaced.findAndReplace(icu::UnicodeString(u"T"), icu::UnicodeString(u" "));
    if (auto minute = calendarParsed("yyyy-MM-dd HH:mm", spaced)) {
        return minute;
    }
    return calendarParsed("yyyy-MM-dd", trimmed.tempSubString(0, 10));
}

std::string CalendarApp::noEvents(CalendarTime from, CalendarTime to,
                                  const std::vector<std::string>& calendars) {
    std::string joined;
    for (const std::string& calendar : calendars) {
        joined += (joined.empty() ? "" : ", ") + calendar;
    }
    return "No events from " + calendarFormatted("EEEE d MMMM yyyy", from) + " to " +
           calendarFormatted("EEEE d MMMM yyyy", to) + " in your calendar (" +
           (calendars.empty() ? std::string("no calendars") : joined) + "). " +
           "An account not added to your calendar (often Outlook’s) isn’t here: read it in its "
           "app.";
}

std::string CalendarApp::listEvents(const nlohmann::json& arguments, std::stop_token stop) {
    const auto from = date(calendarValue(arguments, "from"));
    const auto to = date(calendarValue(arguments, "to"));
    if (!from || !to) {
        throw AppError::failed("Dates as YYYY-MM-DD");
    }
    CalendarTime end = *to;
    {
        auto calendar = calendarAt(*to);
        UErrorCode status = U_ZERO_ERROR;
        calendar->add(UCAL_DATE, 1, status);
        const UDate next = calendar->getTime(status);
        if (U_SUCCESS(status)) {
            end = CalendarTime(std::chrono::seconds(static_cast<long long>(next / 1000.0)));
        }
    }
    std::vector<CalendarEvent> events = store_->events(*from, end, stop);
    std::stable_sort(
        events.begin(), events.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    if (events.size() > kCalendarItemLimit) {
        events.resize(kCalendarItemLimit);
    }
    if (events.empty()) {
        std::vector<std::string> names;
        for (const CalendarList& list : store_->lists(CalendarStore::Kind::events, stop)) {
            names.push_back(list.title + " (" + list.account + ")");
        }
        return noEvents(*from, *to, names);
    }
    std::string text;
    for (const CalendarEvent& event : events) {
        if (!text.empty()) {
            text += '\n';
        }
        if (event.allDay) {
            text += calendarFormatted("yyyy-MM-dd", event.start) + " all day";
        } else {
            text += calendarFormatted("yyyy-MM-dd HH:mm", event.start) + "–" +
                    calendarFormatted("HH:mm", event.end);
        }
        text += " " + event.title.value_or("Untitled");
        if (event.location) {
            text += " @ " + *event.location;
        }
        text += " (" + event.calendar + ")";
    }
    return text;
}

std::string CalendarApp::addEvent(const nlohmann::json& arguments, std::stop_token stop) {
    const auto title = calendarString(arguments, "title");
    const auto start = date(calendarValue(arguments, "start"));
    const auto end = date(calendarValue(arguments, "end"));
    if (!title || !start || !end) {
        throw AppError::failed("An event needs a title, a start and an end");
    }
    NewEvent event{*title, *start, std::max(*end, *start + std::chrono::seconds(60)),
                   calendarString(arguments, "location"), calendarString(arguments, "notes")};
    const SavedEvent saved = store_->addEvent(event, stop);
    return "Added “" + *title + "” on " + calendarFormatted("yyyy-MM-dd HH:mm", saved.start) +
           " to " + saved.calendar + ".";
}

std::string CalendarApp::listReminders(const nlohmann::json& arguments, std::stop_token stop) {
    const auto wanted = calendarString(arguments, "list");
    std::vector<std::string> ids;
    for (const CalendarList& list : store_->lists(CalendarStore::Kind::tasks, stop)) {
        if (!wanted || text::containsCaseInsensitive(list.title, *wanted)) {
            ids.push_back(list.id);
        }
    }
    std::vector<OpenReminder> reminders =
        ids.empty() ? std::vector<OpenReminder>{} : store_->openReminders(ids, stop);
    if (reminders.size() > kCalendarItemLimit) {
        reminders.resize(kCalendarItemLimit);
    }
    if (reminders.empty()) {
        return "No open reminders.";
    }
    std::string text;
    for (const OpenReminder& reminder : reminders) {
        if (!text.empty()) {
            text += '\n';
        }
        text += reminder.title.value_or("Untitled");
        if (reminder.due) {
            text += " (due " + calendarFormatted("yyyy-MM-dd", *reminder.due) + ")";
        }
        text += " [" + reminder.list + "]";
    }
    return text;
}

std::string CalendarApp::addReminder(const nlohmann::json& arguments, std::stop_token stop) {
    const auto title = calendarString(arguments, "title");
    if (!title || title->empty()) {
        throw AppError::failed("A reminder needs a title");
    }
    NewReminder reminder{*title, std::nullopt, std::nullopt};
    if (const auto wanted = calendarString(arguments, "list")) {
        for (const CalendarList& list : store_->lists(CalendarStore::Kind::tasks, stop)) {
            if (text::caseInsensitiveEquals(list.title, *wanted)) {
                reminder.listId = list.id;
                break;
            }
        }
    }
    if (const auto due = date(calendarValue(arguments, "due"))) {
        auto calendar = calendarAt(*due);
        UErrorCode status = U_ZERO_ERROR;
        DueDate parts{calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
                      calendar->get(UCAL_DATE, status), std::nullopt, std::nullopt};
        const auto dueText = calendarString(arguments, "due");
        if (dueText && dueText->find('T') != std::string::npos) {
            parts.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
            parts.minute = calendar->get(UCAL_MINUTE, status);
        }
        if (U_SUCCESS(status)) {
            reminder.due = parts;
        }
    }
    const std::string list = store_->addReminder(reminder, stop);
    return "Added “" + *title + "” to " + list + ".";
}

}  // namespace tovin
