#include "TovinDaemon/Connectors/Calendar/EdsCalendarStore.h"

#include "TovinDaemon/Connectors/Calendar/EarliestEvents.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "TovinLazy/ecal.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

namespace {

// Ties a GCancellable to a stop token for the length of one call.
class EdsCancellable {
  public:
    explicit EdsCancellable(const std::stop_token& stop)
        : cancellable_(g_cancellable_new()),
          callback_(stop, [cancellable = cancellable_] { g_cancellable_cancel(cancellable); }) {}
    ~EdsCancellable() { g_object_unref(cancellable_); }
    EdsCancellable(const EdsCancellable&) = delete;
    EdsCancellable& operator=(const EdsCancellable&) = delete;
    GCancellable* get() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::stop_callback<std::function<void()>> callback_;
};

[[noreturn]] void throwEdsError(GError* error, const char* what) {
    if (error == nullptr) {
        throw CalendarStoreError(what);
    }
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const std::string message = error->message != nullptr ? error->message : what;
    g_error_free(error);
    if (cancelled) {
        throw Cancelled();
    }
    throw CalendarStoreError(message);
}

template <typename T>
struct EdsUnref {
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using EdsRef = std::unique_ptr<T, EdsUnref<T>>;

std::string edsText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// This computer's time zone, as the rest of Tovin reads it (TZ first, then the system's).
ICalTimezone* edsLocalZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    if (ICalTimezone* builtIn = i_cal_timezone_get_builtin_timezone(name.c_str())) {
        return builtIn;
    }
    return i_cal_timezone_get_utc_timezone();
}

CalendarTime edsInstant(ICalTime* time, ICalTimezone* local) {
    ICalTimezone* zone = nullptr;
    if (i_cal_time_is_utc(time) != 0) {
        zone = i_cal_timezone_get_utc_timezone();
    } else if (i_cal_time_is_date(time) == 0) {
        zone = i_cal_time_get_timezone(time);
    }
    return CalendarTime(
        std::chrono::seconds(i_cal_time_as_timet_with_zone(time, zone != nullptr ? zone : local)));
}

ICalTime* edsUtcTime(CalendarTime time) {
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(time.time_since_epoch().count()),
                                               FALSE, i_cal_timezone_get_utc_timezone());
}

class EdsCalendarStore final : public CalendarStore {
  public:
    ~EdsCalendarStore() override {
        for (auto& [uid, client] : clients_) {
            g_object_unref(client);
        }
        if (registry_ != nullptr) {
            g_object_unref(registry_);
        }
    }

    void open(std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        registry(stop);
    }

    std::vector<CalendarList> lists(Kind kind, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        ESourceRegistry* sources = registry(stop);
        const char* extension =
            kind == Kind::events ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
        GList* found = e_source_registry_list_enabled(sources, extension);
        std::vector<CalendarList> lists;
        try {
            for (GList* item = found; item != nullptr; item = item->next) {
                auto* source = static_cast<ESource*>(item->data);
                // A calendar whose account is offline or broken is left out, not a failure.
                try {
                    client(source, kind, stop);
                } catch (const CalendarStoreError&) {
                    continue;
                }
                lists.push_back({edsText(e_source_get_uid(source)),
                                 edsText(e_source_get_display_name(source)),
                                 account(sources, source)});
            }
        } catch (...) {
            g_list_free_full(found, g_object_unref);
            throw;
        }
        g_list_free_full(found, g_object_unref);
        return lists;
    }

    std::vector<CalendarEvent> events(CalendarTime from, CalendarTime to,
                                      std::stop_token stop) override {
        const std::vector<CalendarList> calendars = lists(Kind::events, stop);
        std::lock_guard lock(mutex_);
        // A range of years holds any number of repeats; only the earliest are kept.
        EarliestEvents events(listLimit);
        struct Gathering {
            EarliestEvents* events;
            const std::string* calendar;
            ICalTimezone* local;
        };
        ICalTimezone* local = edsLocalZone();
        for (const CalendarList& calendar : calendars) {
            ECalClient* connection = clients_.at(calendar.id);
            EdsCancellable cancellable(stop);
            Gathering gathering{&events, &calendar.title, local};
            e_cal_client_generate_instances_sync(
                connection, static_cast<time_t>(from.time_since_epoch().count()),
                static_cast<time_t>(to.time_since_epoch().count()), cancellable.get(),
                [](ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                   GCancellable*, GError**) -> gboolean {
                    auto* into = static_cast<Gathering*>(data);
                    CalendarEvent event;
                    if (const char* summary = i_cal_component_get_summary(component)) {
                        event.title = summary;
                    }
                    if (const char* location = i_cal_component_get_location(component)) {
                        event.location = location;
                    }
                    event.allDay = i_cal_time_is_date(start) != 0;
                    event.start = edsInstant(start, into->local);
                    event.end = edsInstant(end, into->local);
                    event.calendar = *into->calendar;
                    into->events->add(std::move(event));
                    return TRUE;
                },
                &gathering);
            throwIfStopped(stop);
        }
        return std::move(events).take();
    }

    SavedEvent addEvent(const NewEvent& event, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        ESourceRegistry* sources = registry(stop);
        EdsRef<ESource> source(e_source_registry_ref_default_calendar(sources));
        ECalClient* connection = client(source.get(), Kind::events, stop);
        ICalComponent* component = i_cal_component_new(I_CAL_VEVENT_COMPONENT);
        gchar* uid = e_util_generate_uid();
        i_cal_component_set_uid(component, uid);
        g_free(uid);
        i_cal_component_set_summary(component, event.title.c_str());
        setTime(component, &i_cal_component_set_dtstamp,
                CalendarTime(std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())));
        setTime(component, &i_cal_component_set_dtstart, event.start);
        setTime(component, &i_cal_component_set_dtend, event.end);
        if (event.location) {
            i_cal_component_set_location(component, event.location->c_str());
        }
        if (event.notes) {
            i_cal_component_set_description(component, event.notes->c_str());
        }
        save(connection, component, stop);
        return {event.start, edsText(e_source_get_display_name(source.get()))};
    }

    std::vector<OpenReminder> openReminders(const std::vector<std::string>& listIds,
                                            std::stop_token stop) override {
        const std::vector<CalendarList> taskLists = lists(Kind::tasks, stop);
        std::lock_guard lock(mutex_);
        ICalTimezone* local = edsLocalZone();
        std::vector<OpenReminder> reminders;
        for (const CalendarList& list : taskLists) {
            if (std::find(listIds.begin(), listIds.end(), list.id) == listIds.end()) {
                continue;
            }
            EdsCancellable cancellable(stop);
            GSList* found = nullptr;
            GError* error = nullptr;
            if (e_cal_client_get_object_list_sync(clients_.at(list.id), "(not (is-completed?))",
                                                  &found, cancellable.get(), &error) == 0) {
                throwEdsError(error, "Reading the reminders failed");
            }
            for (GSList* item = found; item != nullptr; item = item->next) {
                auto* component = static_cast<ICalComponent*>(item->data);
                OpenReminder reminder;
                if (const char* summary = i_cal_component_get_summary(component)) {
                    reminder.title = summary;
                }
                ICalTime* due = i_cal_component_get_due(component);
                if (due != nullptr && i_cal_time_is_null_time(due) == 0 &&
                    i_cal_time_is_valid_time(due) != 0) {
                    reminder.due = edsInstant(due, local);
                }
                if (due != nullptr) {
                    g_object_unref(due);
                }
                reminder.list = list.title;
                reminders.push_back(std::move(reminder));
            }
            e_util_free_nullable_object_slist(found);
        }
        return reminders;
    }

    std::string addReminder(const NewReminder& reminder, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        ESourceRegistry* sources = registry(stop);
        EdsRef<ESource> source(reminder.listId
                                   ? e_source_registry_ref_source(sources, reminder.listId->c_str())
                                   : nullptr);
        if (!source) {
            source.reset(e_source_registry_ref_default_task_list(sources));
        }
        ECalClient* connection = client(source.get(), Kind::tasks, stop);
        ICalComponent* component = i_cal_component_new(I_CAL_VTODO_COMPONENT);
        gchar* uid = e_util_generate_uid();
        i_cal_component_set_uid(component, uid);
        g_free(uid);
        i_cal_component_set_summary(component, reminder.title.c_str());
        if (reminder.due) {
            const DueDate& due = *reminder.due;
            ICalTime* time = i_cal_time_new_null_time();
            i_cal_time_set_date(time, due.year, due.month, due.day);
            if (due.hour) {
                i_cal_time_set_time(time, *due.hour, due.minute.value_or(0), 0);
                i_cal_time_set_timezone(time, edsLocalZone());
                i_cal_time_convert_to_zone_inplace(time, i_cal_timezone_get_utc_timezone());
            } else {
                i_cal_time_set_is_date(time, TRUE);
            }
            i_cal_component_set_due(component, time);
            g_object_unref(time);
        }
        save(connection, component, stop);
        return edsText(e_source_get_display_name(source.get()));
    }

  private:
    // The registry, reached on first use. Guarded by mutex_.
    ESourceRegistry* registry(const std::stop_token& stop) {
        if (registry_ == nullptr) {
            // The calendar libraries load at the first use of a calendar.
            if (const char* failure = tovin_lazy_ecal_load()) {
                throw CalendarStoreError(std::string("The calendar service cannot be used: ") +
                                         failure);
            }
            EdsCancellable cancellable(stop);
            GError* error = nullptr;
            registry_ = e_source_registry_new_sync(cancellable.get(), &error);
            if (registry_ == nullptr) {
                throwEdsError(error, "The calendar service did not answer");
            }
        }
        return registry_;
    }

    // The connection to one calendar or task list, made once. Never waits for a source to come
    // online: a calendar that is not ready answers from what it has.
    ECalClient* client(ESource* source, Kind kind, const std::stop_token& stop) {
        const std::string uid = edsText(e_source_get_uid(source));
        if (auto found = clients_.find(uid); found != clients_.end()) {
            return found->second;
        }
        EdsCancellable cancellable(stop);
        GError* error = nullptr;
        EClient* made = e_cal_client_connect_sync(
            source,
            kind == Kind::events ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
            static_cast<guint32>(-1), cancellable.get(), &error);
        if (made == nullptr) {
            throwEdsError(error, "The calendar could not be opened");
        }
        auto* connection = E_CAL_CLIENT(made);
        e_cal_client_set_default_timezone(connection, edsLocalZone());
        clients_.emplace(uid, connection);
        return connection;
    }

    std::string account(ESourceRegistry* sources, ESource* source) const {
        const char* parent = e_source_get_parent(source);
        if (parent == nullptr) {
            return {};
        }
        EdsRef<ESource> owner(e_source_registry_ref_source(sources, parent));
        return owner ? edsText(e_source_get_display_name(owner.get())) : std::string(parent);
    }

    static void setTime(ICalComponent* component, void (*set)(ICalComponent*, ICalTime*),
                        CalendarTime time) {
        ICalTime* value = edsUtcTime(time);
        set(component, value);
        g_object_unref(value);
    }

    static void save(ECalClient* connection, ICalComponent* component,
                     const std::stop_token& stop) {
        EdsCancellable cancellable(stop);
        GError* error = nullptr;
        const gboolean saved = e_cal_client_create_object_sync(
            connection, component, E_CAL_OPERATION_FLAG_NONE, nullptr, cancellable.get(), &error);
        g_object_unref(component);
        if (saved == 0) {
            throwEdsError(error, "Saving failed");
        }
    }

    std::mutex mutex_;
    ESourceRegistry* registry_ = nullptr;         // guarded by mutex_
    std::map<std::string, ECalClient*> clients_;  // by source uid; guarded by mutex_
};

}  // namespace

std::shared_ptr<CalendarStore> makeEdsCalendarStore() {
    return std::make_shared<EdsCalendarStore>();
}

}  // namespace tovin
