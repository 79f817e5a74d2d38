#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/ComputerPanel/ComputerTab.h"
#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinCore/Projects/Project.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/ComputerParts/ActivityRow.h"
#include "TovinUI/Tokens.h"

namespace tovin {

// What the computer panel shows, worked out from a task snapshot without a display: the header's
// badge, whether the task's screen is worth bringing forward, the commands it ran, the rows of
// its action audit, its folders and skills, and the assistant's use. Texts that go through `loc`
// are returned as keys; the widget looks them up.
//
// Threads: the statics from any thread; a `TabFollow` on the main thread.
namespace ComputerPanelModel {

struct Badge {
    std::string text;  // "Needs you", "Running", "Done", "Idle"
    AdaptiveColor tint;
};
Badge state(const std::optional<TovinTask>& task);

// Needs the person or running, and has worked in a browser or an app.
bool isActive(const std::optional<TovinTask>& task);
// Has results, or attachments.
bool hasFiles(const std::optional<TovinTask>& task);
// The latest screen work was in an app on this computer, not in the browser.
bool inApp(const TovinTask& task);

// Brings the Screen tab forward when the panel first sees an active task and each time it turns
// active again; leaves the tab alone otherwise, so the person may pick another meanwhile.
class TabFollow {
  public:
    // The tab to switch to now, if any, for the panel's newest `isActive`.
    std::optional<ComputerTab> observe(bool active);

  private:
    std::optional<bool> last_;
};

// ---- Screen and commands

// "Tovin works in the app’s window in the background." and the other two.
std::string caption(const std::optional<TovinTask>& task, bool personChrome);
enum class ScreenButton { none, takeOver, handBack };
ScreenButton screenButton(const std::optional<TovinTask>& task, const std::set<Uuid>& takenOver);

struct CommandRun {
    Uuid id;
    std::string command;  // without "$ "
    std::string output;   // possibly empty
    bool failed = false;

    friend bool operator==(const CommandRun&, const CommandRun&) = default;
};
std::vector<CommandRun> commandSteps(const std::optional<TovinTask>& task);

// ---- Activity and progress

inline constexpr std::size_t auditRows = 80;
inline constexpr std::size_t stepRows = 50;

// The past-tense words for an audit tool ("click" → "clicked"); a "browse " prefix is dropped
// first; an unknown tool is returned as it is.
std::string verb(std::string_view tool);
// "<who> <verb> “<target>” · <host>", the verb and "You" through `loc`, with the outcome's symbol.
ActivityRow row(const ActivityEntry& entry, const std::string& assistant);
// The last 80 entries as rows, in order.
std::vector<ActivityRow> rows(const std::vector<ActivityEntry>& entries,
                              const std::string& assistant);
std::vector<TaskStep> assistantSteps(const std::optional<TovinTask>& task);
bool hasProgress(const std::optional<TovinTask>& task);
// The audit's rows when there are any, else the last 50 assistant steps.
std::vector<ActivityRow> activityEntries(const std::vector<ActivityRow>& logged,
                                         const std::optional<TovinTask>& task);
// What the audit and the own folder are read again for: the task id and its number of steps
// ("-0" without a task).
std::string readKey(const std::optional<TovinTask>& task);

// ---- Files

// The task's folder, then its project's when that is another; at most two.
std::vector<Url> folders(const std::optional<TovinTask>& task,
                         const std::optional<Project>& project);
// Whether the tree of `folder` starts open: the task's folder, else the first of `folders`.
bool startsOpen(const Url& folder, const std::optional<TovinTask>& task,
                const std::vector<Url>& folders);
// The names of the skills the task used, in step order, repeats kept.
std::vector<std::string> skillsUsed(const std::optional<TovinTask>& task);
// The task's own working folder when it exists (blocking: call it off the main thread); none
// without a task. `tasks` is the app's tasks folder.
std::optional<Url> ownFolder(const std::optional<Uuid>& task, const std::filesystem::path& tasks);

// ---- Assistant and details

// "59 s", "2 min 5 s"; never translated.
std::string seconds(double value);
struct UsageRow {
    std::string title;  // an interface key: "Where", "Replies", "Speed", "Read", "Wrote", "Cost"
    std::string value;
    std::string help;  // an interface key, or empty
};
// `localeName` for the number grouping (ICU name; empty: the person's).
std::vector<UsageRow> usageRows(const TaskUsage& usage, std::string_view localeName = {});
// The last 80 log lines, each "<time with seconds>  <text>".
std::vector<std::string> detailLines(const TovinTask& task, const text::DateText& dates);
// Every log line as "<numeric date>, <time>  <text>", joined by line feeds.
std::string copyAllText(const TovinTask& task, const text::DateText& dates);

}  // namespace ComputerPanelModel
}  // namespace tovin
