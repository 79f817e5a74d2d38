#include "TovinDaemon/Connectors/SandboxedComputer.h"

#include <system_error>

#include "TovinComputer/Sandbox/CommandSandbox.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

void makeWorkspaceFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw FileError("The command’s workspace couldn’t be made", folder, error);
    }
}

bool isSymlinkAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

bool somethingAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// A program handed a quoted "~/…" path gets it literally and finds no such file.
bool quotedTildePath(const std::string& text) {
    for (std::size_t at = text.find("~/"); at != std::string::npos; at = text.find("~/", at + 1)) {
        if (at > 0 && (text[at - 1] == '\'' || text[at - 1] == '"')) {
            return true;
        }
        if (at >= 3 && (text.compare(at - 3, 3, "‘") == 0 || text.compare(at - 3, 3, "’") == 0 ||
                        text.compare(at - 3, 3, "“") == 0 || text.compare(at - 3, 3, "”") == 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace

SandboxedComputer::SandboxedComputer(Computer& base, std::filesystem::path root,
                                     TaskFolder taskFolder, Folders shared, Clock::Duration limit,
                                     Clock* clock)
    : base_(base),
      root_(std::move(root)),
      taskFolder_(std::move(taskFolder)),
      shared_(std::move(shared)),
      limit_(limit),
      clock_(clock != nullptr ? *clock : SystemClock::shared()) {}

std::filesystem::path SandboxedComputer::defaultRoot() {
    return AppPaths::current().applicationSupport() / "Workspaces";
}

std::filesystem::path SandboxedComputer::workspace(const std::filesystem::path& root) {
    const std::optional<Uuid> task = TaskScope::id();
    return root / (task ? task->string().substr(0, 8) : std::string("shared"));
}

std::string SandboxedComputer::report(const std::string& command, const std::string& text,
                                      bool failed) {
    std::string shown = text::characterCount(command) <= shownCommandLength
                            ? command
                            : text::prefix(command, shownCommandLength) + " …";
    std::string hint;
    if (failed) {
        hint = "The command failed. Its output says why; fix it before going on.\n";
        if (text.find("No such file") != std::string::npos && quotedTildePath(text)) {
            hint +=
                "Programs don't expand ~: use a plain file name like \"chart.png\" (the command "
                "runs in ~/Shared/Task).\n";
        }
    }
    return hint + "$ " + shown + "\n" + text;
}

void SandboxedComputer::link(const std::vector<std::filesystem::path>& folders,
                             const std::filesystem::path& workspace) {
    makeWorkspaceFolder(workspace);
    std::error_code ignored;
    const std::filesystem::path self = workspace / "Workspace";
    if (!isSymlinkAt(self) && !somethingAt(self)) {
        std::filesystem::create_directory_symlink(".", self, ignored);
    }
    // A command may have left a link here to steer the links below somewhere else.
    const std::filesystem::path shared = workspace / "Shared";
    files::makeRealDirectory(shared);
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path name = folder.lexically_normal().has_filename()
                                               ? folder.lexically_normal().filename()
                                               : folder.lexically_normal().parent_path().filename();
        if (name.empty()) {
            continue;
        }
        const std::filesystem::path entry = shared / name;
        if (isSymlinkAt(entry)) {
            continue;  // never replaced: of two folders with one name, the first stays
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::weakly_canonical(folder, error);
        std::filesystem::create_directory_symlink(error ? folder : target, entry, ignored);
    }
}

ScreenSnapshot SandboxedComputer::observe(std::stop_token stop) {
    const std::filesystem::path ws = workspace(root_);
    if (!somethingAt(ws)) {
        try {
            link(shared_(), ws);
        } catch (const std::exception&) {
            // The look goes on without a workspace; a command will report the failure.
        }
    }
    ScreenSnapshot snapshot = base_.observe(std::move(stop));
    std::lock_guard lock(mutex_);
    if (auto found = outputs_.find(TaskScope::key()); found != outputs_.end()) {
        snapshot.elements.push_back(ScreenElement::result(
            ScreenElement::commandOutputRole,
            report(found->second.command, found->second.text, found->second.failed)));
    }
    return snapshot;
}

void SandboxedComputer::perform(const ComputerAction& action, std::stop_token stop) {
    const Uuid task = TaskScope::key();
    const auto* command = action.as<ComputerAction::Command>();
    if (!command) {
        {
            std::lock_guard lock(mutex_);
            outputs_.erase(task);
        }
        base_.perform(action, std::move(stop));
        return;
    }
    const std::filesystem::path ws = workspace(root_);
    const std::vector<std::filesystem::path> folders = shared_();
    link(folders, ws);
    const std::optional<std::filesystem::path> folder = taskFolder_();
    std::vector<std::filesystem::path> writable;
    if (folder) {
        writable.push_back(*folder);
    }
    const CommandResult result =
        CommandSandbox::run(command->run.command, ws, folders, writable, folder,
                            command->run.network, limit_, stop, clock_);
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    const std::string out = result.output.empty() ? std::string("(no output)") : result.output;
    Output output{command->run.command, out, false};
    if (result.timedOut) {
        output.text = out + "\n(stopped: took too long)";
        output.failed = true;
    } else if (result.exitCode != 0) {
        output.text = out + "\n(exit code " + std::to_string(result.exitCode) + ")";
        output.failed = true;
    }
    std::lock_guard lock(mutex_);
    outputs_[task] = std::move(output);
}

}  // namespace tovin
