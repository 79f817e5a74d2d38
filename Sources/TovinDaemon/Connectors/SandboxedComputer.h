#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Agent/Computer.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The computer link that runs the planner's shell commands: each in the command sandbox, inside
// a workspace folder per task where the task's shared folders appear as links (Shared/<name>, the
// task's own folder among them as Shared/Task). Every other action passes to the computer it
// wraps. The last command of a task and its output show in the task's next looks as one
// "command output" element until the task's next action; a command that fails never throws, the
// element says so with a hint on how to go on.
//
// Layout under `root`: <first 8 characters of the task id, or "shared" outside a task>/ holding
// "Workspace" (a link to ".") and "Shared/".
//
// Threads: any; tasks are told apart by TaskScope::key(). The outputs sit behind one mutex never
// held across a command or the wrapped computer. `shared` and `taskFolder` are called on the
// calling task's thread, so they read that task's folders.
class SandboxedComputer final : public Computer {
  public:
    using Folders = std::function<std::vector<std::filesystem::path>()>;
    using TaskFolder = std::function<std::optional<std::filesystem::path>()>;

    static constexpr std::size_t shownCommandLength = 200;

    // `base` must outlive this computer. `clock` and `limit` time each command.
    SandboxedComputer(Computer& base, std::filesystem::path root, TaskFolder taskFolder,
                      Folders shared, Clock::Duration limit = std::chrono::seconds(120),
                      Clock* clock = nullptr);

    // Application Support/Tovin/Workspaces.
    static std::filesystem::path defaultRoot();
    // The current task's workspace under `root`.
    static std::filesystem::path workspace(const std::filesystem::path& root);
    // The label of the "command output" element.
    static std::string report(const std::string& command, const std::string& text, bool failed);

    ScreenSnapshot observe(std::stop_token stop) override;
    // Throws only when the workspace cannot be made or the command cannot be started (FileError,
    // ProcessError), or Cancelled.
    void perform(const ComputerAction& action, std::stop_token stop) override;

  private:
    struct Output {
        std::string command;
        std::string text;
        bool failed = false;
    };

    static void link(const std::vector<std::filesystem::path>& folders,
                     const std::filesystem::path& workspace);

    Computer& base_;
    const std::filesystem::path root_;
    const TaskFolder taskFolder_;
    const Folders shared_;
    const Clock::Duration limit_;
    Clock& clock_;
    std::mutex mutex_;
    std::map<Uuid, Output> outputs_;  // guarded by mutex_
};

}  // namespace tovin
