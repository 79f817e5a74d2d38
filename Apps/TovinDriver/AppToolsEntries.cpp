#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "AppTools.h"
#include "AppToolsParts.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin::driver {

std::string execProgram(std::string_view exec) {
    std::string program;
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') {
        ++i;
    }
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                ++i;
            }
            program += exec[i];
        }
    } else {
        while (i < exec.size() && exec[i] != ' ') {
            program += exec[i++];
        }
    }
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

namespace {

// The words an entry's command line gives its program, less the field codes a launch fills in
// (%U, %f…).
std::vector<std::string> entryOptions(GDesktopAppInfo* info) {
    std::vector<std::string> options;
    const char* line = g_app_info_get_commandline(G_APP_INFO(info));
    gint count = 0;
    gchar** words = nullptr;
    if (line == nullptr || !g_shell_parse_argv(line, &count, &words, nullptr)) {
        return options;
    }
    for (gint i = 1; i < count; ++i) {
        const std::string_view word = words[i];
        if (!(word.size() == 2 && word[0] == '%')) {
            options.emplace_back(word);
        }
    }
    g_strfreev(words);
    return options;
}

}  // namespace

// Every visible desktop entry, the first found of each id winning.
std::vector<AppsEntry> appsListEntries() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else if (home && *home) {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty()) {
            folders.emplace_back(std::filesystem::path(dir) / "applications");
        }
    }
    std::set<std::string> seen;
    std::vector<AppsEntry> entries;
    std::vector<std::vector<std::string>> options;  // of each entry
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
            const auto path = item.path();
            if (path.extension() != ".desktop" || !seen.insert(path.stem().string()).second) {
                continue;
            }
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
            if (!info) {
                continue;
            }
            if (!g_desktop_app_info_get_nodisplay(info) &&
                !g_desktop_app_info_get_is_hidden(info)) {
                AppsEntry entry;
                entry.id = path.stem().string();
                entry.name = DesktopEntries::name(path).value_or(entry.id);
                const char* exec = g_app_info_get_executable(G_APP_INFO(info));
                entry.exec = exec ? execProgram(exec) : "";
                const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
                entry.wmClass = wmClass ? wmClass : "";
                entry.dbus = g_desktop_app_info_get_boolean(info, "DBusActivatable") != FALSE;
                entry.file = path;
                options.push_back(entryOptions(info));
                entries.push_back(std::move(entry));
            }
            g_object_unref(info);
        }
    }
    // An entry whose words go on from another's of the same program is a second face of it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (!entries[i].exec.empty() && entries[j].exec == entries[i].exec &&
                options[j].size() < options[i].size() &&
                std::equal(options[j].begin(), options[j].end(), options[i].begin())) {
                entries[i].secondFace = true;
            }
        }
    }
    return entries;
}

std::vector<AppsProcess> appsListProcesses() {
    std::vector<AppsProcess> processes;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = item.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        AppsProcess process;
        process.pid = std::stoll(name);
        {
            // The parent is the fourth field of stat, after the name in parentheses (which may
            // hold blanks and parentheses itself).
            std::ifstream stat(item.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos) {
                std::istringstream fields(line.substr(close + 1));
                std::string runState;
                fields >> runState >> process.parent;
            }
        }
        std::ifstream environ(item.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            constexpr std::string_view key = "GIO_LAUNCHED_DESKTOP_FILE=";
            if (variable.starts_with(key)) {
                process.launchedFile = variable.substr(key.size());
            }
        }
        std::ifstream cmdline(item.path() / "cmdline", std::ios::binary);
        std::string first;
        std::getline(cmdline, first, '\0');
        if (first.empty()) {
            continue;  // kernel threads and zombies
        }
        process.program = execProgram(first);
        processes.push_back(std::move(process));
    }
    return processes;
}

// The pid of the entry's running process: by the desktop file it was launched from, then by its
// window class, then by its program. Only processes with a window count for the last two.
std::optional<std::int64_t> appsRunningPid(
    const AppsEntry& entry, const std::vector<AppsProcess>& processes,
    const std::multimap<std::int64_t, std::string>& classes) {
    if (entry.dbus) {
        if (const auto owner = appsBusOwner(entry.id)) {
            return owner;
        }
    }
    // Launched from its desktop file, or a child of such a process: the one with a window
    // first (a launcher's child shows them), else the first.
    std::optional<std::int64_t> launched;
    for (const AppsProcess& process : processes) {
        if (!process.launchedFile.empty() &&
            std::filesystem::path(process.launchedFile).stem() == entry.id) {
            if (classes.contains(process.pid)) {
                return process.pid;
            }
            launched = launched.value_or(process.pid);
        }
    }
    if (launched) {
        return launched;
    }
    const std::string wanted = entry.wmClass.empty() ? entry.id : entry.wmClass;
    for (const auto& [pid, windowClass] : classes) {
        if (!windowClass.empty() && g_ascii_strcasecmp(windowClass.c_str(), wanted.c_str()) == 0) {
            return pid;
        }
    }
    if (!entry.exec.empty() && !entry.secondFace) {
        for (const AppsProcess& process : processes) {
            if (process.program == entry.exec && classes.contains(process.pid)) {
                return process.pid;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> appsBusOwner(const std::string& name) {
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) {
        return std::nullopt;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);  // nothing owns it
        return std::nullopt;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid > 0 ? std::optional<std::int64_t>(pid) : std::nullopt;
}

std::set<std::int64_t> appsFamily(std::int64_t pid, const std::vector<AppsProcess>& processes) {
    std::set<std::int64_t> family{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const AppsProcess& process : processes) {
            if (family.contains(process.parent) && family.insert(process.pid).second) {
                grew = true;
            }
        }
    }
    return family;
}

std::optional<AppsEntry> appsEntry(const std::string& id) {
    for (AppsEntry& entry : appsListEntries()) {
        if (entry.id == id) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

}  // namespace tovin::driver
