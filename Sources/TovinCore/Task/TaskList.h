#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class Database;

// The date groups of the sidebar's task list, in order.
enum class TaskDay { today, yesterday, week, month, older };

namespace TaskDays {

inline constexpr std::array<TaskDay, 5> allCases{TaskDay::today, TaskDay::yesterday,
                                                 TaskDay::week, TaskDay::month, TaskDay::older};

// "Today", "Yesterday", "Previous 7 Days", "Previous 30 Days", "Older" (fixed English).
std::string_view label(TaskDay day);
std::optional<TaskDay> fromNumber(int number);  // 0 to 4

// The group of `date` seen from `now`: whole calendar days between the starts of the two days
// in the time zone (an ICU zone id such as "Europe/Rome"). Today or later, or a count that cannot
// be made, is today.
TaskDay of(Date date, Date now, std::string_view timeZone);

// The tasks by the group of their creation date, groups in order and only those with tasks, the
// tasks of a group in their given order.
std::vector<std::pair<TaskDay, std::vector<TovinTask>>> group(const std::vector<TovinTask>& tasks,
                                                              Date now, std::string_view timeZone);

}  // namespace TaskDays

// The person's own marks on tasks, kept by the app: pinned, archived, and titles they gave. A
// plain value, owned by the app's main thread and stored as the database document "taskMarks".
struct TaskMarks {
    static constexpr std::string_view documentName = "taskMarks";

    std::set<Uuid> archived;
    std::set<Uuid> pinned;
    std::map<Uuid, std::string> titles;

    // Pinning unarchives and archiving unpins.
    void pin(const Uuid& id, bool on);
    void archive(const Uuid& id, bool on);
    // The trimmed title, cut to 120 characters; a blank one removes the custom title.
    void rename(const Uuid& id, std::string_view title);
    void forget(const Uuid& id);

    // The stored marks; empty without a database or a readable document. A stored document that
    // does not read is first kept as "taskMarks.unreadable" so a later save cannot lose it. Never
    // throws.
    static TaskMarks load(const std::shared_ptr<Database>& database);
    // Replaces the stored marks; a failure is dropped. Never throws.
    void save(const std::shared_ptr<Database>& database) const;

    friend bool operator==(const TaskMarks&, const TaskMarks&) = default;
};

// Reads missing or null keys as empty; "titles" is an object keyed by the identifier texts.
template <>
struct Codec<TaskMarks> {
    static void encode(Json& out, const TaskMarks& value, const CodecOptions& options);
    static TaskMarks decode(const Json& in, const CodecOptions& options);
};

// One task written out for the person. Both forms mask what the person typed into the task's
// sign-in card (TaskSecrets).
namespace TaskExport {

// How dates are written in the Markdown: an ICU locale ("en_US") and time zone id.
struct DateStyle {
    std::string locale;
    std::string timeZone;

    // The person's locale and time zone.
    static DateStyle current();
};

// The conversation as Markdown, ending with one line feed.
std::string markdown(const TovinTask& task, const DateStyle& style = DateStyle::current());
// The whole record as pretty JSON: sorted keys, `"key" : value`, "/" unescaped, dates as
// ISO-8601 text. Throws EncodingError when the record cannot be written.
std::string json(const TovinTask& task);
// A file name from the title: no path or shell-unsafe characters, no control characters, no
// leading dots, at most 80 characters, "Task" when nothing is left; then "." and `extension`.
std::string fileName(const TovinTask& task, std::string_view extension);

}  // namespace TaskExport

}  // namespace tovin
