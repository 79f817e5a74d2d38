#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepOutcome.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinPlatform/Core/Url.h"

// What the agent loop makes of the actions it performed: the file an action made and the line
// that names it, a step's detail text, the new files of the task folder and the results made from
// them, whether a screen asks for a sign-in, and the question asked when the loop is stuck.
//
// Paths here are the model's: a shared folder is "~/Shared/" + its own name, the task's working
// folder is the shared folder named "Task", and "/home/vade/…" reads as "~/…". Everything but
// `handBack` is synchronous and keeps no state; file-system questions fail quietly. Any thread.
namespace tovin::StepResults {

// The path of the file `action` makes or changes, or none (a move to the trash makes nothing).
std::optional<std::string> output(const ComputerAction& action);

// "a download in " + the folder, for a download; none otherwise.
std::optional<std::string> downloadFolder(const ComputerAction& action);

// The shared folder a download went into ("~/Shared/<name>[/]" gives "<name>"), when it is one
// other than the task folder; none for anything else.
std::optional<std::string> downloadSharedFolder(const ComputerAction& action);

// The real file behind a model path: "~/Shared/<folder>/<rest…>" under the first shared folder of
// that name. None for any other path, for one with fewer than two pieces or with "..".
std::optional<Url> sharedFileURL(std::string_view path,
                                 const std::vector<std::filesystem::path>& shared);

// Where a model path really is when it names a shared folder the task does not have: the file
// layer puts "~/Shared/<name>/<rest…>" into the task's folder, as "~/Shared/Task/<name>/<rest…>".
// None for a path in a shared folder of its own name, for any other path and without a task folder.
std::optional<std::string> inTaskFolder(std::string_view path,
                                        const std::vector<std::filesystem::path>& shared);

// The path, followed by " · " and its size when the file can be found and read.
std::string saved(std::string_view path, const std::vector<std::filesystem::path>& shared);

// A size as file listings show it: "Zero KB", "1 byte", "532 bytes", "12 KB", "3.4 MB".
std::string byteCount(std::uintmax_t bytes);

// The detail text of a step's timeline line: the hint when the action was not performed, else
// the saved line of its file, else what it left on the screen after it (a file's text with its
// " | " shown as line breaks, an app's reply, a command's output, a browse result), at most 4,000
// characters followed by "\n…".
std::optional<std::string> detail(const ComputerAction& action, StepOutcome outcome,
                                  const std::optional<ScreenSnapshot>& after,
                                  const std::optional<std::string>& hint,
                                  const std::vector<std::filesystem::path>& shared);

// A folder that holds a repository, dependencies or build output, whose files the task did not
// make for the person: "node_modules", "__pycache__", "site-packages", "target", or any folder
// with a ".git" inside.
bool isWorkingCopy(const std::filesystem::path& folder);

// The files of the task folder (or of the shared folder named `folder`, "~/Shared/<folder>")
// modified since one second before `since`, as model paths, without those in `besides`: at most
// 20, sorted. Hidden items, working copies and links to folders are not entered; a link whose
// target lies outside that folder is skipped.
std::vector<std::string> newFiles(const std::vector<std::filesystem::path>& shared,
                                  std::chrono::system_clock::time_point since,
                                  const std::vector<std::string>& besides,
                                  const std::string& folder = "Task");

// One file result per path, in order, located through `sharedFileURL`.
std::vector<TaskResult> results(const std::vector<std::string>& paths,
                                const std::vector<std::filesystem::path>& shared);

// A password element or a secure form field is on the screen.
bool showsSignIn(const ScreenSnapshot& snapshot);

// The question put when the loop is stuck: "I’m stuck. Take over or stop?", with "Take Over"
// and "Stop".
HelpRequest stuckQuestion();

// Whether `answer`, given to `question`, is the person's "Stop" to the stuck question (any letter
// case, blanks around it): the run then ends as stuck instead of going on.
bool stopsWhenStuck(std::string_view question, std::string_view answer);

// Emits the stuck question as `needsHelp` and gives the person's answer to it.
bool handBack(const std::function<bool(const HelpRequest&)>& help,
              const std::function<void(TaskEvent)>& emit);

}  // namespace tovin::StepResults
