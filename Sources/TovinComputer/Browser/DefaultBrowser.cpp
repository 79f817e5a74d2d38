#include "TovinComputer/Browser/DefaultBrowser.h"

#include <unistd.h>

#include <array>
#include <system_error>
#include <utility>

#include "TovinComputer/Browser/BrowserPlatform.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Secrets/DefaultKeyring.h"
#include "TovinPlatform/Text/Split.h"

namespace fs = std::filesystem;

namespace tovin {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaultBrowserIds = {{
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-beta", "com.google.Chrome.beta"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"brave-browser", "com.brave.Browser"},
    {"vivaldi-stable", "com.vivaldi.Vivaldi"},
    {"chromium", "org.chromium.Chromium"},
}};

// The program of an Exec line: its first word, quoted or not.
std::optional<std::string> defaultBrowserProgram(const std::string& exec) {
    std::size_t start = exec.find_first_not_of(' ');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    if (exec[start] == '"') {
        const std::size_t close = exec.find('"', start + 1);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        return exec.substr(start + 1, close - start - 1);
    }
    const std::size_t end = exec.find(' ', start);
    return exec.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool defaultBrowserRunnable(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

const std::vector<std::string>& DefaultBrowser::drivable() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& [desktop, bundle] : kDefaultBrowserIds) {
            out.emplace_back(bundle);
        }
        return out;
    }();
    return ids;
}

std::optional<std::string> DefaultBrowser::bundleIDOf(const std::string& desktopId) {
    for (const auto& [desktop, bundle] : kDefaultBrowserIds) {
        if (desktop == desktopId) {
            return std::string(bundle);
        }
    }
    return std::nullopt;
}

std::optional<DefaultBrowser> DefaultBrowser::current(
    const DesktopEntries::Environment& environment) {
    const auto id = DesktopEntries::defaultApp("x-scheme-handler/https", environment);
    if (!id) {
        return std::nullopt;
    }
    const auto bundleID = bundleIDOf(*id);
    const auto entry = DesktopEntries::find(*id, environment);
    if (!bundleID || !entry) {
        return std::nullopt;
    }
    const auto exec = DesktopEntries::exec(*entry);
    const auto program = exec ? defaultBrowserProgram(*exec) : std::nullopt;
    if (!program || program->empty()) {
        return std::nullopt;
    }
    if (program->find('/') != std::string::npos) {
        if (!defaultBrowserRunnable(*program)) {
            return std::nullopt;
        }
        return DefaultBrowser{*bundleID, *program};
    }
    const std::string path = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (const std::string& folder : text::split(path, ":", false)) {
        const fs::path candidate = fs::path(folder) / *program;
        if (!folder.empty() && fs::path(folder).is_absolute() &&
            defaultBrowserRunnable(candidate)) {
            return DefaultBrowser{*bundleID, candidate};
        }
    }
    return std::nullopt;
}

fs::path DefaultBrowser::profileFolder(const std::string& profile, const std::string& bundleID) {
    return AppPaths::current().applicationSupport() / "Browsers" / bundleID / profile;
}

std::vector<std::string> DefaultBrowser::arguments(const fs::path& profile,
                                                   const DesktopEntries::Environment& environment) {
    std::vector<std::string> arguments = {
        "--user-data-dir=" + profile.string(), PipedBrowser::pipeFlag, "--no-first-run",
        "--no-default-browser-check",
        // Without an open keyring the browser would ask for its password and hold every page
        // load meanwhile.
        secrets::defaultKeyringIsOpen() ? "--password-store=gnome-libsecret"
                                        : "--password-store=basic"};
    if (::geteuid() == 0) {
        arguments.push_back("--no-sandbox");  // Chromium will not start as root otherwise
    }
    if (std::optional<std::string> platform = browserPlatformFlag(environment)) {
        arguments.push_back(std::move(*platform));
    }
    // The driver opens its window (browser_prepare) without taking the focus from Tovin's, which
    // a window the browser opened itself would.
    arguments.push_back("--no-startup-window");
    return arguments;
}

}  // namespace tovin
