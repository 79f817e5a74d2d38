#pragma once

#include <optional>
#include <string>

namespace tovin {

// What this build says about itself: the values the app's information property list holds on the
// platform Tovin was first written for. The build stamps them in (the project version, an optional
// build number, and whether it is a release build), so they never change while the process runs.
//
// Plain value; `main()` may be called from any thread.
struct BuildInfo {
    // The short version ("1.4.2"); none when the build carries none.
    std::optional<std::string> shortVersion;
    // The build number; none when the build carries none.
    std::optional<std::string> buildNumber;
    // A release build: the trace stays off whatever the environment says.
    bool release = false;

    // This build's own values.
    static const BuildInfo& main();

    friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

}  // namespace tovin
