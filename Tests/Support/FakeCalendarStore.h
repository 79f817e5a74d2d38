#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovinDaemon/Connectors/Calendar/CalendarStore.h"

namespace tovin::testing {

// A calendar store in memory: calendars and task lists with their items, the first of each the
// default. Records what was added; `reachable = false` makes `open` fail as an absent service.
class FakeCalendarStore final : public CalendarStore {
  public:
    struct Task {
        std::string listId;
        OpenReminder reminder;
        bool completed = false;
    };

    std::vector<CalendarList> calendars;
    std::vector<CalendarList> taskLists;
    std::vector<CalendarEvent> storedEvents;  // `calendar` holds the calendar's title
    std::vector<Task> tasks;
    std::vector<NewEvent> addedEvents;
    std::vector<NewReminder> addedReminders;
    bool reachable = true;
    int opens = 0;

    void open(std::stop_token) override {
        ++opens;
        if (!reachable) {
            throw CalendarStoreError("The name is not activatable");
        }
    }

    std::vector<CalendarList> lists(Kind kind, std::stop_token) override {
        return kind == Kind::events ? calendars : taskLists;
    }

    std::vector<CalendarEvent> events(CalendarTime from, CalendarTime to,
                                      std::stop_token) override {
        std::vector<CalendarEvent> found;
        for (const CalendarEvent& event : storedEvents) {
            if (event.start < to && event.end > from) {
                found.push_back(event);
            }
        }
        return found;
    }

    SavedEvent addEvent(const NewEvent& event, std::stop_token) override {
        addedEvents.push_back(event);
        const std::string calendar = calendars.empty() ? "Personal" : calendars.front().title;
        storedEvents.push_back(
            {event.title, event.location, event.start, event.end, false, calendar});
        return {event.start, calendar};
    }

    std::vector<OpenReminder> openReminders(const std::vector<std::string>& listIds,
                                            std::stop_token) override {
        std::vector<OpenReminder> found;
        for (const Task& task : tasks) {
            if (!task.completed &&
                std::find(listIds.begin(), listIds.end(), task.listId) != listIds.end()) {
                found.push_back(task.reminder);
            }
        }
        return found;
    }

    std::string addReminder(const NewReminder& reminder, std::stop_token) override {
        addedReminders.push_back(reminder);
        const std::string id =
            reminder.listId.value_or(taskLists.empty() ? std::string() : taskLists.front().id);
        for (const CalendarList& list : taskLists) {
            if (list.id == id) {
                return list.title;
            }
        }
        return "Tasks";
    }
};

}  // namespace tovin::testing
