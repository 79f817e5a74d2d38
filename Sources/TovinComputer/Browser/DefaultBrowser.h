#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

// The person's default browser when Tovin can drive it over the DevTools protocol, and how Tovin
// starts it: with a private profile of its own, apart from the person's everyday one.
//
// On Linux the default is the handler of "x-scheme-handler/https" in the desktop's mimeapps.list
// files; its desktop entry's Exec program, found on PATH, is the executable. The Chromium-family
// desktop ids map to the browsers' identifiers (the profile folders are named by them).
// A plain value; the operations keep no state and may be called from any thread.
struct DefaultBrowser {
    std::string bundleID;
    std::filesystem::path executable;

    bool operator==(const DefaultBrowser&) const = default;

    // The identifiers of the browsers Tovin can drive.
    static const std::vector<std::string>& drivable();
    // The identifier of a drivable browser's desktop id ("chromium" → "org.chromium.Chromium").
    static std::optional<std::string> bundleIDOf(const std::string& desktopId);

    static std::optional<DefaultBrowser> current(
        const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());
    // Browsers/<bundleID>/<profile> in Tovin's application-support folder; not created here.
    static std::filesystem::path profileFolder(const std::string& profile,
                                               const std::string& bundleID);
    // The launch arguments, DevTools over a pipe among them (no port) and the display system the
    // session has (BrowserPlatform.h), without a first window: the driver opens it when it adopts
    // the browser (browser_prepare). The profile path stays plain text inside its one argument.
    static std::vector<std::string> arguments(
        const std::filesystem::path& profile,
        const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());
};

}  // namespace tovin
