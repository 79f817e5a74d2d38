#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the person must be told about the things Tovin keeps for them: a file or database that was
// set aside, tasks that could not be read, preferences or tasks that can't be saved. Whatever
// finds the trouble posts a notice, from any thread; the app's window shows the notices until the
// person closes them or the trouble is over.
//
// One notice per id: a failure that repeats says nothing new, and a notice the person closed stays
// closed until its trouble has been cleared and comes back. Every new notice also goes to the
// problem log (ProblemLog.h).
//
// Process-wide; any thread. The observer is called on the thread that changed the notices, with
// no lock held.
namespace tovin::StoreNotices {

// The ids the app's stores use.
inline constexpr std::string_view preferences = "preferences";  // the defaults file set aside
inline constexpr std::string_view unsavedPreferences = "preferences.unsaved";  // can't be written
inline constexpr std::string_view database = "database";                       // the task database
inline constexpr std::string_view unreadableTasks = "tasks.unreadable";        // rows set aside
inline constexpr std::string_view unsavedTasks = "tasks.unsaved";  // the journal can't write
inline constexpr std::string_view lastRunCrashed = "crashed";      // the last run ended by a signal

struct Notice {
    std::string id;
    std::string text;  // one or two sentences for the person
    // A file or folder that the notice names (a copy set aside), shown in its folder on request.
    std::optional<std::filesystem::path> place = std::nullopt;
    // What the problem log gets in place of `text`, when the text names something of the
    // person's own (a task's title).
    std::optional<std::string> logged = std::nullopt;

    friend bool operator==(const Notice&, const Notice&) = default;
};

// Shows `notice`, replacing one with the same id. Nothing changes while the same notice is shown
// or after the person closed a notice of that id (until `clear`).
void post(Notice notice);
// The trouble of `id` is over: its notice goes, and a later one of that id shows again.
void clear(std::string_view id);
// The person closed it: hidden until the trouble is cleared and comes back.
void dismiss(std::string_view id);

// The notices shown now, oldest first.
std::vector<Notice> current();
// The notice of `id` while its trouble lasts (shown or dismissed).
std::optional<Notice> find(std::string_view id);

// Told after every change of `current()`. One observer for the process; an empty one removes it.
void setObserver(std::function<void()> observer);

// Forgets every notice (tests).
void reset();

}  // namespace tovin::StoreNotices
