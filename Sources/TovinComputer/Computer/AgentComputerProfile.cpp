#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Json/JsonFwd.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

// The member `key` of `object` as an object to set keys in: kept when it is one, else made anew.
OrderedJson& profileMergedMember(OrderedJson& object, const char* key) {
    OrderedJson& member = object[key];
    if (!member.is_object()) {
        member = OrderedJson::object();
    }
    return member;
}

OrderedJson profileReadPreferences(const fs::path& file) {
    std::optional<std::string> text;
    try {
        text = files::readFile(file);
    } catch (const std::exception&) {
        // An unreadable file is written anew, like a missing one.
    }
    if (!text) {
        return OrderedJson::object();
    }
    OrderedJson parsed = tryParseOrderedJson(*text).value_or(OrderedJson());
    return parsed.is_object() ? parsed : OrderedJson::object();
}

}  // namespace

fs::path AgentComputer::profileFolder(const std::string& name) {
    return AppPaths::current().applicationSupport().parent_path() / "TovinDriver" /
           "BrowserProfiles" / name;
}

bool AgentComputer::profileExists(const std::string& name) {
    std::error_code error;
    return fs::exists(profileFolder(name) / profileMarker, error);
}

void AgentComputer::prepareProfile(const fs::path& folder, const fs::path& downloads, bool fresh) {
    const fs::path state = folder / "Default";
    const fs::path file = state / "Preferences";
    if (fresh) {
        std::error_code ignored;
        fs::remove_all(state, ignored);
    }
    files::createPrivateDirectories(state);
    fs::create_directories(downloads);
    const std::string target = fs::canonical(downloads).string();

    OrderedJson preferences = profileReadPreferences(file);
    OrderedJson& download = profileMergedMember(preferences, "download");
    download["default_directory"] = target;
    download["prompt_for_download"] = false;
    download["directory_upgrade"] = true;
    preferences["savefile"] = OrderedJson{{"default_directory", target}};
    profileMergedMember(preferences, "plugins")["always_open_pdf_externally"] = true;
    OrderedJson& profile = profileMergedMember(preferences, "profile");
    profile["exit_type"] = "Normal";
    profile["exited_cleanly"] = true;
    profile["password_manager_enabled"] = false;
    profile["default_content_setting_values"] =
        OrderedJson{{"notifications", 2}, {"automatic_downloads", 1}};
    preferences["credentials_enable_service"] = false;
    preferences["credentials_enable_autosignin"] = false;
    preferences["autofill"] =
        OrderedJson{{"profile_enabled", false}, {"credit_card_enabled", false}};
    preferences["translate"] = OrderedJson{{"enabled", false}};
    profileMergedMember(preferences, "browser")["check_default_browser"] = false;

    files::writeAtomically(file, preferences.dump());
}

void AgentComputer::prepareProfile(const std::string& name, const fs::path& downloads, bool fresh) {
    prepareProfile(profileFolder(name), downloads, fresh);
}

AgentComputer::ProcessLister AgentComputer::systemLister() {
    return []() -> std::vector<Process> {
        std::vector<Process> processes;
        std::error_code error;
        const uid_t user = ::getuid();
        for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            int pid = 0;
            const auto [rest, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (bad != std::errc() || rest != name.data() + name.size()) {
                continue;
            }
            // Only this user's processes: on a shared computer another person's browser may
            // have the same arguments.
            struct stat owner {};
            if (::stat(entry->path().c_str(), &owner) != 0 || owner.st_uid != user) {
                continue;
            }
            // A process that ends meanwhile reads as empty and is passed over.
            Process process{pid, host::processArguments(pid)};
            if (!process.arguments.empty()) {
                processes.push_back(std::move(process));
            }
        }
        return processes;
    };
}

std::vector<int> AgentComputer::leftovers(const std::vector<std::string>& arguments,
                                          const ProcessLister& lister) {
    std::vector<int> ids;
    if (arguments.empty()) {
        return ids;
    }
    // Chromium rewrites its main process's command line as one text, its arguments joined by
    // blanks; so the arguments are looked for joined alike, as a whole run of blank-bounded words.
    const auto joined = [](const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& word : words) {
            line += line.empty() ? word : " " + word;
        }
        return line;
    };
    const std::string wanted = joined(arguments);
    for (const Process& process : lister()) {
        const std::string line = joined(process.arguments);
        bool found = false;
        for (auto at = line.find(wanted); !found && at != std::string::npos;
             at = line.find(wanted, at + 1)) {
            const auto end = at + wanted.size();
            found = (at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' ');
        }
        if (found && process.pid != ::getpid()) {
            ids.push_back(process.pid);
        }
    }
    return ids;
}

std::vector<int> AgentComputer::leftoverBrowsers(const std::string& name,
                                                 const ProcessLister& lister) {
    return leftovers({"--user-data-dir=" + profileFolder(name).string(), "--no-first-run"}, lister);
}

}  // namespace tovin
