#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// An instant on the calendar, to the second.
using CalendarTime = std::chrono::sys_seconds;

// One of the person's calendars or task lists.
struct CalendarList {
    std::string id;       // the store's identifier, stable across runs
    std::string title;    // "Work"
    std::string account;  // the title of the account it belongs to ("On This Computer")
    friend bool operator==(const CalendarList&, const CalendarList&) = default;
};

// One occurrence of an event; repeating events give one per occurrence.
struct CalendarEvent {
    std::optional<std::string> title;
    std::optional<std::string> location;
    CalendarTime start;
    CalendarTime end;
    bool allDay = false;   // then `start` is local midnight of its day
    std::string calendar;  // the title of its calendar
};

struct NewEvent {
    std::string title;
    CalendarTime start;
    CalendarTime end;
    std::optional<std::string> location;
    std::optional<std::string> notes;
};

struct SavedEvent {
    CalendarTime start;
    std::string calendar;  // the title of the calendar it went into
};

// A day in the local calendar, with a time of day when one was given.
struct DueDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    std::optional<int> hour;
    std::optional<int> minute;
    friend bool operator==(const DueDate&, const DueDate&) = default;
};

struct OpenReminder {
    std::optional<std::string> title;
    std::optional<CalendarTime> due;  // local midnight for a due day without a time
    std::string list;                 // the title of its list
};

struct NewReminder {
    std::string title;
    std::optional<std::string> listId;  // nothing: the default list
    std::optional<DueDate> due;
};

// A failure of the calendar store, with the store's own message.
class CalendarStoreError : public Error {
  public:
    using Error::Error;
};

// The person's calendars and task lists as the desktop's calendar service keeps them.
//
// Threads: calls block until done; one caller at a time.
// Cancellation: a stop request through `stop` ends a waiting call with Cancelled. Any other
// failure throws CalendarStoreError.
class CalendarStore {
  public:
    enum class Kind { events, tasks };

    // The most events, or reminders, one listing shows.
    static constexpr std::size_t listLimit = 100;

    virtual ~CalendarStore() = default;

    // Reaches the store's registry of calendars; throws when the service cannot be reached.
    virtual void open(std::stop_token stop) = 0;
    // The calendars (events) or task lists (tasks); a list that cannot be opened is left out.
    virtual std::vector<CalendarList> lists(Kind kind, std::stop_token stop) = 0;
    // The occurrences that overlap [from, to) in every calendar, repeating events expanded; at
    // most the earliest `listLimit` of them (by start, equal starts in the store's order), which
    // are all a listing shows.
    virtual std::vector<CalendarEvent> events(CalendarTime from, CalendarTime to,
                                              std::stop_token stop) = 0;
    // Saves the event in the default calendar.
    virtual SavedEvent addEvent(const NewEvent& event, std::stop_token stop) = 0;
    // The items not completed of the task lists whose ids are given, in the store's order.
    virtual std::vector<OpenReminder> openReminders(const std::vector<std::string>& listIds,
                                                    std::stop_token stop) = 0;
    // Saves the reminder; gives the title of the list it went into.
    virtual std::string addReminder(const NewReminder& reminder, std::stop_token stop) = 0;

  protected:
    CalendarStore() = default;
    CalendarStore(const CalendarStore&) = default;
    CalendarStore& operator=(const CalendarStore&) = default;
};

}  // namespace tovin
