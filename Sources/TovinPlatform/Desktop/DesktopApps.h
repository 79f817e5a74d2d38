#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which installed apps open a file, and starting one of them with it: the desktop's own answer,
// through GIO (its desktop entries and mimeapps.list), so that the app has one answer to "which
// program opens this type". Opening a file in its default app is `ExternalOpen::file`; showing it
// in its folder is `ExternalOpen::reveal`.
//
// Threads: any thread (GIO's app registry is thread-safe). Every call asks GIO afresh; GIO notices
// changed entries only while a GLib main loop runs, which the app's Qt event loop is.
namespace tovin::DesktopApps {

// One app that can open something.
struct App {
    std::string id;    // the desktop entry's id ("org.gnome.TextEditor.desktop")
    std::string name;  // its name for people, `displayName` applied

    friend bool operator==(const App&, const App&) = default;
};

// An app's display name as listed: every ".app" removed.
std::string displayName(std::string_view name);

// The file's content type ("text/plain", "inode/directory"): from its name, and from its first
// bytes only when it is a regular file; "" when the path cannot be looked at.
std::string contentType(const std::filesystem::path& file);

// The app that opens the content type by default; nothing when none is registered.
std::optional<App> defaultAppForType(std::string_view contentType);

// The app that opens the file by default.
std::optional<App> defaultApp(const std::filesystem::path& file);

// The other apps that take the file: every app registered for its type in GIO's order, without
// the default one, the first `limit` of them.
std::vector<App> otherApps(const std::filesystem::path& file, std::size_t limit = 8);

// Starts the app (by `App::id`) with the file. A program (`ExternalOpen::isProgram`) is never
// handed to an app: it is shown in its folder instead and the refusal reported, as
// `ExternalOpen::file` does. Returns false when no such app is installed or it could not start.
bool launch(std::string_view appId, const std::filesystem::path& file);

// Starts the app alone.
bool launch(std::string_view appId);

}  // namespace tovin::DesktopApps
