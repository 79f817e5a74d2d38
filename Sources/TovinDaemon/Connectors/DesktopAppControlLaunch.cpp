#include "TovinDaemon/Connectors/DesktopAppControl.h"

#include <signal.h>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Connectors/DesktopAppControlParts.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinDaemon/Gates/AppPolicy.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {

namespace {

// How long the process has run, from its start in /proc; none when it can't be read.
std::optional<std::chrono::seconds> appsProcessAge(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::ifstream uptime("/proc/uptime");
    std::string line;
    double up = 0;
    if (!std::getline(stat, line) || !(uptime >> up)) {
        return std::nullopt;
    }
    // The fields after the program's name, which may hold blanks and parentheses: the start
    // time is the 22nd field of the line, the 20th after the name.
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    for (int i = 0; i < 20; ++i) {
        fields >> field;
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    char* end = nullptr;
    const unsigned long long start = std::strtoull(field.c_str(), &end, 10);
    if (fields.fail() || ticks <= 0 || end == field.c_str()) {
        return std::nullopt;
    }
    const double started = static_cast<double>(start) / static_cast<double>(ticks);
    return std::chrono::seconds(static_cast<long long>(std::max(0.0, up - started)));
}

constexpr std::string_view kAppsNotOpenable =
    "Tovin opens only files in this task’s folder or a shared folder, like "
    "~/Shared/Task/list.xlsx. Make the file first.";

// Whether a file could run as a program in an app that opens it. GIO sorts every content type
// into a family (the generic icon of the shared MIME database); only the families of documents
// are opened. Programs, scripts (JSON among them: GIO counts it a script), packages (archives,
// installers, application bundles, Java archives) and what GIO can't place in a family (bytecode,
// disk images) are refused, as are files with an execute bit and desktop entries, whose family
// says "text".
bool appsIsProgram(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        return true;
    }
    std::string head(4096, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    gboolean uncertain = FALSE;
    gchar* guessed =
        g_content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(head.data()),
                             head.size(), &uncertain);
    if (guessed == nullptr) {
        return true;
    }
    gchar* family = g_content_type_get_generic_icon_name(guessed);
    const std::string_view name = family != nullptr ? family : "";
    static constexpr std::array<std::string_view, 10> documents{
        "text-x-generic",          "text-html",
        "text-x-generic-template", "x-office-document",
        "x-office-spreadsheet",    "x-office-presentation",
        "image-x-generic",         "audio-x-generic",
        "video-x-generic",         "font-x-generic"};
    const bool document = std::find(documents.begin(), documents.end(), name) != documents.end();
    const bool program = !document || g_content_type_is_a(guessed, "application/x-executable") ||
                         g_content_type_is_a(guessed, "application/x-desktop");
    g_free(family);
    g_free(guessed);
    return program;
}

}  // namespace

// --- finding, listing and opening ----------------------------------------------------------

DesktopAppControl::Installed DesktopAppControl::listInstalled(DriverLink& driver,
                                                              std::stop_token stop) {
    const auto reply = driver.call("list_apps", "{}", stop);
    appsCheck(reply);
    const Json object = reply.object();
    const bool isList = object.contains("apps") && object["apps"].is_array();
    Trace::event("apps.list",
                 Json{{"count", isList ? static_cast<std::int64_t>(object["apps"].size()) : -1},
                      {"text", appsUtf8Prefix(reply.text, 200)}},
                 TaskScope::id());
    if (!isList || object["apps"].empty() ||
        !std::ranges::all_of(object["apps"], [](const Json& app) { return app.is_object(); })) {
        throw DriverTrouble("The app list came back empty");
    }
    std::vector<Found> apps;
    for (const auto& entry : object["apps"]) {
        if (!entry.contains("bundle_id") || !entry["bundle_id"].is_string() ||
            !entry.contains("name") || !entry["name"].is_string()) {
            continue;
        }
        Found found{entry["bundle_id"].get<std::string>(), entry["name"].get<std::string>(), {}};
        if (AppPolicy::isBlocked(found.bundle)) {
            continue;
        }
        if (entry.value("running", Json()) == Json(true) && entry.contains("pid") &&
            entry["pid"].is_number_integer()) {
            found.pid = entry["pid"].get<std::int64_t>();
        }
        apps.push_back(std::move(found));
    }
    std::ranges::stable_sort(apps, [](const Found& a, const Found& b) {
        if (a.pid.has_value() != b.pid.has_value()) {
            return a.pid.has_value();
        }
        return a.name < b.name;
    });
    return Installed{clock_.now(), std::move(apps), appsText(object, "unseen")};
}

std::vector<DesktopAppControl::Found> DesktopAppControl::installed(DriverLink& driver,
                                                                   std::stop_token stop) {
    {
        std::scoped_lock lock(mutex_);
        if (installedCache_ && clock_.now() - installedCache_->at < std::chrono::seconds(60)) {
            return installedCache_->apps;
        }
    }
    Installed read = listInstalled(driver, stop);
    std::scoped_lock lock(mutex_);
    installedCache_ = read;
    return read.apps;
}

DesktopAppControl::Found DesktopAppControl::find(const std::string& app, DriverLink& driver,
                                                 std::stop_token stop) {
    if (AppPolicy::isBlocked(app)) {
        throw AppError::failed(std::string(kAppsNotThisApp));
    }
    const auto apps = installed(driver, stop);
    for (const auto& found : apps) {
        if (found.bundle == app) {
            return found;
        }
    }
    const std::string wanted = Vocabulary::normalize(app);
    for (const auto& found : apps) {
        if (Vocabulary::normalize(found.name) == wanted) {
            return found;
        }
    }
    for (const auto& found : apps) {
        if ((" " + Vocabulary::normalize(found.name) + " ").find(" " + wanted + " ") !=
            std::string::npos) {
            return found;
        }
    }
    throw AppError::failed("No app called " + app +
                           " that Tovin can use on this computer. list_apps shows them.");
}

std::optional<std::string> DesktopAppControl::seenApp(const std::string& app) {
    std::vector<std::string> keys;
    {
        std::scoped_lock lock(mutex_);
        if (looks_.contains(app)) {
            return app;
        }
        for (const auto& [key, look] : looks_) {
            keys.push_back(key);
        }
    }
    const std::string wanted = " " + Vocabulary::normalize(app) + " ";
    for (const auto& key : keys) {
        if ((" " + Vocabulary::normalize(AppPolicy::name(key)) + " ").find(wanted) !=
            std::string::npos) {
            return key;
        }
    }
    return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> runningProgram(std::int64_t pid) {
    std::error_code error;
    std::filesystem::path program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    return program;
}

}  // namespace

std::optional<std::int64_t> DesktopAppControl::launch(const std::string& bundle, DriverLink& driver,
                                                      std::stop_token stop) {
    // The app runs in the task's own folder: what it offers as its current folder (a save
    // panel's) is the task's, never Tovin's.
    Json arguments = {{"bundle_id", bundle}};
    for (const PlacePaths::Place& place :
         options_.places ? options_.places() : std::vector<PlacePaths::Place>{}) {
        if (place.name == "~/Shared/Task") {
            arguments["folder"] = place.real;
        }
    }
    const auto reply = driver.call("launch_app", DriverConnection::arguments(arguments), stop);
    if (reply.isError) {
        throw AppError::failed(plain(reply.text));
    }
    const Json object = reply.object();
    std::optional<std::int64_t> pid;
    if (object.contains("pid") && object["pid"].is_number_integer()) {
        pid = object["pid"].get<std::int64_t>();
    } else {
        static const text::Regex pidText(R"(pid (\d+))");
        if (const auto match = pidText.firstMatch(reply.text)) {
            pid = appsDecimal(match->group(1)->text);
        }
    }
    // D-Bus activation names no process until the app has claimed its name: it is found later.
    const bool starting = object.value("starting", Json()) == Json(true) || (pid && *pid <= 0);
    if (pid && *pid <= 0) {
        pid.reset();
    }
    if (!pid && !starting) {
        throw AppError::failed(displayName(bundle) + " didn’t start");
    }
    std::scoped_lock lock(mutex_);
    installedCache_.reset();
    launched_[bundle] = clock_.now();
    shownSinceLaunch_.erase(bundle);
    return pid;
}

std::optional<std::int64_t> DesktopAppControl::runningPid(const std::string& bundle,
                                                          DriverLink& driver,
                                                          std::stop_token stop) {
    Installed fresh = listInstalled(driver, stop);
    std::optional<std::int64_t> pid;
    for (const Found& app : fresh.apps) {
        if (app.bundle == bundle) {
            pid = app.pid;
        }
    }
    std::scoped_lock lock(mutex_);
    installedCache_ = std::move(fresh);
    return pid;
}

std::string DesktopAppControl::displayName(const std::string& bundle) {
    {
        std::scoped_lock lock(mutex_);
        if (installedCache_) {
            for (const Found& app : installedCache_->apps) {
                if (app.bundle == bundle) {
                    return app.name;
                }
            }
        }
    }
    return AppPolicy::name(bundle);
}

bool DesktopAppControl::recentlyStarted(const std::string& bundle,
                                        std::optional<std::int64_t> pid) {
    {
        std::scoped_lock lock(mutex_);
        const auto found = launched_.find(bundle);
        if (found != launched_.end() &&
            clock_.now() - found->second <
                (shownSinceLaunch_.contains(bundle) ? kStartingTime : kFirstWindowTime)) {
            return true;
        }
    }
    if (!pid || *pid <= 0) {
        return false;
    }
    const auto age = options_.age ? options_.age(*pid) : appsProcessAge(*pid);
    return age && *age < kStartingTime;
}

bool DesktopAppControl::alive(std::int64_t pid) const {
    return pid > 0 &&
           (options_.alive ? options_.alive(pid) : ::kill(static_cast<pid_t>(pid), 0) == 0);
}

std::string DesktopAppControl::closed(const std::string& bundle, const std::string& while_) {
    {
        std::scoped_lock lock(mutex_);
        looks_.erase(bundle);
        documents_.erase(bundle);
    }
    return displayName(bundle) + " closed " + while_ + ". Look at it again to open it.";
}

std::int64_t DesktopAppControl::open(const std::string& bundle, std::optional<std::int64_t> pid,
                                     DriverLink& driver, std::stop_token stop,
                                     Clock::TimePoint until, bool opening) {
    const auto alive = [&](std::int64_t id) { return this->alive(id); };
    bool started = false;
    // What runs is what counts, not what the entry says: an entry whose program is a terminal
    // under another name, or a script that starts one, shows a terminal all the same. One that
    // Tovin started is ended; a person's own is left as it is.
    const auto refuseTerminal = [&](std::int64_t id) {
        const std::optional<std::filesystem::path> program =
            options_.executable ? options_.executable(id) : runningProgram(id);
        if (!program || !DesktopEntries::isTerminalProgram(*program)) {
            return;
        }
        Trace::event(
            "apps.terminal",
            Json{{"bundle", bundle}, {"program", program->filename().string()}, {"ended", started}},
            TaskScope::id());
        if (started) {
            if (options_.end) {
                options_.end(id);
            } else {
                ::kill(static_cast<pid_t>(id), SIGTERM);
            }
            throw AppError::failed(
                displayName(bundle) +
                " started a terminal, which Tovin doesn’t use: Tovin closed it.");
        }
        throw AppError::failed(displayName(bundle) + " runs a terminal, which Tovin doesn’t use.");
    };
    if (pid && alive(*pid)) {
        refuseTerminal(*pid);
        if (frontWindow(*pid, driver, stop)) {
            return *pid;
        }
        // Running without a window: asked for one, unless it was started a moment ago and is
        // only slow to show it (a second start would make a second window), or is opening a
        // file, whose window is the one it makes.
        if (!opening && !recentlyStarted(bundle, *pid)) {
            reopen(bundle);
        }
    } else if (opening) {
        // The file's opening started it, or handed the file to the copy that runs.
        pid = runningPid(bundle, driver, stop);
        started = true;
    } else {
        pid = launch(bundle, driver, stop);
        started = true;
    }
    // The window is waited for, within a bound. The process found may be gone meanwhile: a
    // launcher that handed over, a second copy that gave its start to the first. The app's
    // process is then found afresh by what it is; only an app that is gone is started again.
    for (int tries = 0;; ++tries) {
        if (pid && alive(*pid)) {
            refuseTerminal(*pid);
            if (frontWindow(*pid, driver, stop)) {
                return *pid;
            }
        } else if (tries % 4 == 0) {
            pid = runningPid(bundle, driver, stop);
            if (!pid && !started) {
                pid = launch(bundle, driver, stop);
                started = true;
            }
            if (pid && alive(*pid)) {
                continue;
            }
        }
        if (clock_.now() >= until) {
            break;
        }
        if (!clock_.sleepFor(std::chrono::milliseconds(250), stop)) {
            throw Cancelled();
        }
    }
    if (!pid || !alive(*pid)) {
        throw AppError::failed(displayName(bundle) +
                               " is still starting — look again in a moment.");
    }
    return *pid;
}

std::filesystem::path DesktopAppControl::openable(const std::string& path, std::stop_token stop) {
    if (!files_ || path.empty()) {
        throw AppError::failed(std::string(kAppsNotOpenable));
    }
    std::filesystem::path file;
    try {
        file = files_(path, stop);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        throw AppError::failed(std::string(kAppsNotOpenable));
    }
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        throw AppError::failed(std::string(kAppsNotOpenable));
    }
    if (appsIsProgram(file)) {
        throw AppError::failed("Tovin doesn’t open programs or scripts in apps.");
    }
    return file;
}

void DesktopAppControl::openIn(const std::filesystem::path& file, const std::string& bundle) {
    if (options_.gio(bundle, file) != 0) {
        throw AppError::failed(AppPolicy::name(bundle) + " couldn’t open " +
                               file.filename().string());
    }
}

void DesktopAppControl::reopen(const std::string& bundle) {
    // Its exit status says nothing useful: an app that is already open ends it at once.
    options_.gio(bundle, std::nullopt);
}

}  // namespace tovin
