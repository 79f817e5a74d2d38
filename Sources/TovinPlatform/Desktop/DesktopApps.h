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
    std::string id;                       // the desktop entry's id ("org.gnome.TextEditor.desktop")
    std::string name;                     // its name for people, `displayName` applied
    std::vector<std::string> categories;  // its entry's "Categories"
    // A terminal, or a program that runs in one or starts one (`DesktopEntries::isTerminal`).
    bool terminal = false;

    friend bool operator==(const App&, const App&) = default;
};

// Whether `app` suits files of `contentType`: it is no terminal (`App::terminal`), and its
// categories fit the kind of file — a viewer or an office app for a document, an office app for
// office files, a graphics app or viewer for a picture, a player for sound and video, a browser for
// a web page, an editor for text, a calendar for a calendar, an address book for a contact card, a
// file manager for a folder. Any category fits a kind not named here.
bool fits(std::string_view contentType, const App& app);

// `apps` as they are offered: those that fit `contentType` first, then the others (programs that
// run in a terminal, handlers of a broader type), each group in the given order.
std::vector<App> ranked(std::string_view contentType, std::vector<App> apps);

// Every app that takes the content type, ranked: the desktop's default first within its group,
// then the others in GIO's order.
std::vector<App> appsForType(std::string_view contentType);

// The first app of `appsForType` that fits the content type; nothing when none does (the caller
// then draws the kind's own icon).
std::optional<App> fittingApp(std::string_view contentType);

// An app's display name as listed: every ".app" removed.
std::string displayName(std::string_view name);

// The file's content type ("text/plain", "inode/directory"): from its name, and from its first
// bytes only when it is a regular file; "" when the path cannot be looked at.
std::string contentType(const std::filesystem::path& file);

// The app that opens the content type by default, as the desktop says (GIO may answer with a
// handler of a broader type: a text editor for a calendar); nothing when none is registered.
std::optional<App> defaultAppForType(std::string_view contentType);

// The app a file is opened in: the first of `appsForType` for its type.
std::optional<App> defaultApp(const std::filesystem::path& file);

// The other apps that take the file: the rest of `appsForType`, the first `limit` of them.
std::vector<App> otherApps(const std::filesystem::path& file, std::size_t limit = 8);

// Starts the app (by `App::id`) with the file. A program (`ExternalOpen::isProgram`) is never
// handed to an app: it is shown in its folder instead and the refusal reported, as
// `ExternalOpen::file` does. Returns false when no such app is installed or it could not start.
bool launch(std::string_view appId, const std::filesystem::path& file);

// Starts the app alone.
bool launch(std::string_view appId);

}  // namespace tovin::DesktopApps
