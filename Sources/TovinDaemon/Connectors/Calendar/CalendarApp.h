#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovinCore/Agent/AppConnection.h"
#include "TovinDaemon/Connectors/Calendar/CalendarStore.h"

namespace tovin {

// The built-in Calendar and Reminders connectors: reads and adds events or reminders in the
// person's own calendars through `CalendarStore`. The connector hub makes one for each configured
// connector whose built-in kind is "calendar" or "reminders" (`kindNamed`).
//
// Threads: calls of one connector run one at a time, behind a mutex.
// Cancellation: `stop` reaches every store call. Failures throw AppError with a text for the model,
// or the store's CalendarStoreError.
class CalendarApp final : public AppConnection {
  public:
    enum class Kind { calendar, reminders };

    // The kind named by a configuration's built-in kind ("calendar", "reminders").
    static std::optional<Kind> kindNamed(std::string_view name);

    CalendarApp(Kind kind, std::shared_ptr<CalendarStore> store);

    Kind kind() const { return kind_; }

    std::vector<AppToolInfo> listTools(std::stop_token stop) override;
    std::string call(const std::string& tool, const std::string& arguments,
                     std::stop_token stop) override;
    void close() noexcept override {}

    // A date as the tools take it: "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM" (local time), else the
    // first ten characters as "YYYY-MM-DD" (local midnight). Nothing for anything else.
    static std::optional<CalendarTime> date(const nlohmann::json* value);
    // The text for a range without events.
    static std::string noEvents(CalendarTime from, CalendarTime to,
                                const std::vector<std::string>& calendars);

  private:
    void access(std::stop_token stop);
    std::string listEvents(const nlohmann::json& arguments, std::stop_token stop);
    std::string addEvent(const nlohmann::json& arguments, std::stop_token stop);
    std::string listReminders(const nlohmann::json& arguments, std::stop_token stop);
    std::string addReminder(const nlohmann::json& arguments, std::stop_token stop);

    const Kind kind_;
    const std::shared_ptr<CalendarStore> store_;
    std::mutex mutex_;
    bool granted_ = false;  // guarded by mutex_
};

}  // namespace tovin
