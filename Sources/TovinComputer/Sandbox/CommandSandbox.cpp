#include "TovinComputer/Sandbox/CommandSandbox.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "TovinComputer/Sandbox/CommandOutput.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// `inner` is `outer` or lies below it.
bool sandboxPathWithin(const std::string& inner, const std::string& outer) {
    if (outer == "/") {
        return true;
    }
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

void appendUnique(std::vector<std::string>& paths, std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(std::move(path));
    }
}

void sortShorterFirst(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    });
}

// Makes "~" in `folder` a link to `home`. Only a symbolic link is ever replaced: a real file or
// folder of that name is the person's and stays, and then there is no link.
void linkHome(const fs::path& folder, const fs::path& home) {
    const fs::path link = folder / "~";
    std::error_code error;
    const fs::file_status status = fs::symlink_status(link, error);
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, error) == home && !error) {
            return;
        }
        fs::remove(link, error);
    } else if (fs::exists(status)) {
        return;
    }
    fs::create_symlink(home, link, error);
}

}  // namespace

Clock& CommandSandbox::defaultClock() {
    return SystemClock::shared();
}

std::string CommandSandbox::realPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        resolved = path.lexically_normal();
    }
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> CommandSandbox::arguments(const fs::path& workspace,
                                                   const std::vector<fs::path>& readable,
                                                   const std::vector<fs::path>& writable,
                                                   bool network) {
    const std::string home = realPath(workspace);
    std::vector<std::string> writePaths = {home};
    for (const auto& folder : writable) {
        appendUnique(writePaths, realPath(folder));
    }
    std::vector<std::string> readPaths;
    std::vector<fs::path> readCandidates = {CommandToolkit::python()};
    readCandidates.insert(readCandidates.end(), readable.begin(), readable.end());
    for (const auto& folder : readCandidates) {
        std::string path = realPath(folder);
        const bool writableAnyway =
            std::any_of(writePaths.begin(), writePaths.end(),
                        [&](const std::string& outer) { return sandboxPathWithin(path, outer); });
        if (!writableAnyway) {
            appendUnique(readPaths, std::move(path));
        }
    }
    sortShorterFirst(readPaths);
    sortShorterFirst(writePaths);

    std::vector<std::string> out = {"--die-with-parent", "--new-session", "--unshare-all"};
    if (network) {
        out.push_back("--share-net");
    }
    const std::string temporary = realPath(fs::temp_directory_path());
    out.insert(out.end(), {"--ro-bind", "/usr",      "/usr",            //
                           "--symlink", "usr/bin",   "/bin",            //
                           "--symlink", "usr/sbin",  "/sbin",           //
                           "--symlink", "usr/lib",   "/lib",            //
                           "--symlink", "usr/lib64", "/lib64",          //
                           "--ro-bind", "/etc",      "/etc",            //
                           "--proc",    "/proc",     "--dev",  "/dev",  //
                           "--tmpfs",   temporary});

    const auto mount = [&](const auto& keep) {
        for (const auto& path : readPaths) {
            if (keep(path)) {
                out.insert(out.end(), {"--ro-bind-try", path, path});
            }
        }
        for (const auto& path : writePaths) {
            if (keep(path)) {
                out.insert(out.end(), {path == home ? "--bind" : "--bind-try", path, path});
            }
        }
    };
    // The Application Support folder, when a given folder would show it whole.
    const std::string support = realPath(AppPaths::current().applicationSupport());
    std::error_code error;
    const bool shadow =
        fs::is_directory(support, error) &&
        (std::any_of(readPaths.begin(), readPaths.end(),
                     [&](const std::string& path) { return sandboxPathWithin(support, path); }) ||
         std::any_of(writePaths.begin(), writePaths.end(),
                     [&](const std::string& path) { return sandboxPathWithin(support, path); }));
    if (shadow) {
        const auto inside = [&](const std::string& path) {
            return path != support && sandboxPathWithin(path, support);
        };
        mount([&](const std::string& path) { return !inside(path); });
        out.insert(out.end(), {"--tmpfs", support});
        mount(inside);
    } else {
        mount([](const std::string&) { return true; });
    }
    return out;
}

CommandResult CommandSandbox::run(const std::string& command, const fs::path& workspace,
                                  const std::vector<fs::path>& readable,
                                  const std::vector<fs::path>& writable,
                                  const std::optional<fs::path>& directory, bool network,
                                  Clock::Duration timeout, std::stop_token stop, Clock& clock) {
    files::createPrivateDirectories(workspace / "tmp");
    const fs::path home = realPath(workspace);
    const fs::path shortcuts = CommandToolkit::shortcuts(home);
    const std::string toolkit = realPath(CommandToolkit::python());
    const fs::path library = home / "lib";
    fs::path workingFolder = home;
    if (directory) {
        workingFolder = realPath(*directory);
        linkHome(workingFolder, home);
    }

    ChildProcess::Options options;
    options.executable = bubblewrap;
    options.arguments = arguments(home, readable, writable, network);
    options.arguments.insert(options.arguments.end(), {"--chdir", workingFolder.string(), "--",
                                                       "/bin/zsh", "-f", "-c", command});
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = {
        {"PATH", shortcuts.string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home.string()},
        {"TMPDIR", (home / "tmp").string() + "/"},
        {"TMPPREFIX", (home / "tmp" / "zsh").string()},
        {"LANG", "C.UTF-8"},
        {"PYTHONPATH", library.string() + ":" + toolkit},
        {"PIP_TARGET", library.string()},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"MPLCONFIGDIR", (home / "tmp").string()},
        {"NODE_PATH", (home / "node_modules").string()},
    };
    CommandOutput output;
    options.input = ChildProcess::Stream::null();
    options.output =
        ChildProcess::Stream::read([&output](std::string_view bytes) { output.append(bytes); });
    options.errorToOutput = true;
    // bubblewrap and the sandbox's first process (the namespace's init) share this group until
    // the command's own session starts. SIGKILL to the group ends the init, and with it every
    // process in the sandbox, even when bubblewrap ended before its child armed the parent-death
    // signal (an init ignores SIGTERM).
    options.newSession = true;

    // Started from this thread, which waits below: bubblewrap's parent-death signal follows it.
    ChildProcess sandbox(std::move(options));
    std::atomic<bool> timedOut = false;
    std::jthread timer([&](std::stop_token cancelled) {
        if (clock.sleepFor(timeout, cancelled) && sandbox.signalGroup(SIGKILL)) {
            timedOut = true;
        }
    });
    std::stop_callback onStop(stop, [&] { sandbox.signalGroup(SIGKILL); });
    const ProcessExit end = sandbox.wait();
    timer.request_stop();
    timer.join();
    return CommandResult{end.shellStatus(), output.text(outputLimit), timedOut.load()};
}

}  // namespace tovin
