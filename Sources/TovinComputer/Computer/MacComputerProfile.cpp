#include <unistd.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/MacComputer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Json/JsonFwd.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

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

fs::path MacComputer::profileFolder(const std::string& name) {
    return AppPaths::current().applicationSupport().parent_path() / "TovinDriver" /
           "BrowserProfiles" / name;
}

bool MacComputer::profileExists(const std::string& name) {
    std::error_code error;
    return fs::exists(profileFolder(name) / profileMarker, error);
}

void MacComputer::prepareProfile(const fs::path& folder, const fs::path& downloads, bool fresh) {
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

void MacComputer::prepareProfile(const std::string& name, const fs::path& downloads, bool fresh) {
    prepareProfile(profileFolder(name), downloads, fresh);
}

MacComputer::ProcessLister MacComputer::systemLister() {
    return [](const std::vector<std::string>& arguments) -> std::string {
        std::string output;
        try {
            ChildProcess::Options options;
            options.executable = "/usr/bin/pgrep";
            options.arguments = arguments;
            options.output = ChildProcess::Stream::read(
                [&output](std::string_view bytes) { output.append(bytes); });
            options.error = ChildProcess::Stream::inherit();
            ChildProcess lister(std::move(options));
            lister.wait();
        } catch (const std::exception&) {
            return {};
        }
        return output;
    };
}

std::vector<int> MacComputer::processIds(std::string_view output) {
    std::vector<int> ids;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        int id = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (!line.empty() && error == std::errc() && rest == line.data() + line.size()) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<int> MacComputer::leftovers(const std::string& pattern, const ProcessLister& lister) {
    // Only this user's processes: on a shared computer another person's browser may match.
    return processIds(lister({"-u", std::to_string(::getuid()), "-f", "--", pattern}));
}

std::vector<int> MacComputer::leftoverBrowsers(const std::string& name,
                                               const ProcessLister& lister) {
    return leftovers("BrowserProfiles/" + name + " --no-first-run", lister);
}

}  // namespace tovin
