#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The desktop's registry of installed apps: desktop entries ("<id>.desktop") found under
// "applications" in $XDG_DATA_HOME (else ~/.local/share), then in each folder of $XDG_DATA_DIRS
// (else /usr/local/share and /usr/share), the first found winning, as the desktop-entry rules
// say. Reads files only; any thread may call it.
namespace tovin::DesktopEntries {

// Looks up an environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// This process's environment.
Environment processEnvironment();

// Whether `id` can name a desktop entry: not empty, no "/", no NUL, not beginning with ".".
// Anything else could reach a file outside the applications folders.
bool isValidId(std::string_view id);

// The entry file of the app `id` ("org.gnome.Terminal"), or nothing when no folder holds one or
// the id is not valid.
std::optional<std::filesystem::path> find(std::string_view id,
                                          const Environment& environment = processEnvironment());

// The app's name for people: the "Name" key of the "[Desktop Entry]" group, its escapes
// ("\s", "\n", "\t", "\r", "\\") read; nothing when the file cannot be read or has no name.
std::optional<std::string> name(const std::filesystem::path& entry);

// The command line of the entry ("Exec" of "[Desktop Entry]", escapes read); nothing when missing.
std::optional<std::string> exec(const std::filesystem::path& entry);

// The entry's "Categories" ("System;TerminalEmulator;" → System, TerminalEmulator), in order;
// empty when it has none or the file cannot be read.
std::vector<std::string> categories(const std::filesystem::path& entry);

// Whether the entry's program runs in a terminal: "Terminal" is a true Boolean of desktop entries
// ("true", or "1" as GLib also reads it).
bool runsInTerminal(const std::filesystem::path& entry);

// The words of a command line as desktop entries write it ("Exec"): split at blanks, a double-
// quoted word taken whole with its "\\", "\"", "`" and "$" escapes read.
std::vector<std::string> execWords(std::string_view command);

// Whether a command (its words) starts a terminal emulator ("xterm -e vim", "gnome-terminal --
// htop", "env TERM=xterm kitty"): from its program on, past `env` and its settings, it is
// "x-terminal-emulator" or a known terminal's program (by the name without its folder), or it
// begins as one of the desktop's terminal entries (category "TerminalEmulator") begins its own
// command, without the options that command ends with, or its program, found in `PATH` and its
// links followed, is a terminal's (`isTerminalProgram`). Wrappers are followed to what they run:
// `env`, `setsid`, `nohup`, `exec`, and the string of a shell's `-c` (`sh -c "xterm -e sh"`),
// every command of it. Those entries are read again when an applications folder changes.
bool isTerminalCommand(const std::vector<std::string>& command,
                       const Environment& environment = processEnvironment());
// Whether a program file (a process's executable, a link's target) is a terminal emulator's: by
// its name, a known terminal's (Debian's ".wrapper" and ".real" forms too) or the program a
// terminal entry starts.
bool isTerminalProgram(const std::filesystem::path& executable,
                       const Environment& environment = processEnvironment());
// Whether the entry's command starts a terminal emulator.
bool startsTerminal(const std::filesystem::path& entry,
                    const Environment& environment = processEnvironment());

// Whether the entry is a terminal for whoever starts it: a terminal emulator (the category
// "TerminalEmulator"), a program that runs in one, or a command that starts one.
bool isTerminal(const std::filesystem::path& entry,
                const Environment& environment = processEnvironment());

// The entry's icon ("Icon" of "[Desktop Entry]"): a theme icon name or an absolute file; nothing
// when missing.
std::optional<std::string> icon(const std::filesystem::path& entry);

// The id of the installed app that opens `mimeType` ("x-scheme-handler/https") by default: GIO's
// answer (`DesktopApps::defaultAppForType`, without ".desktop") when the environment's folders
// are this process's. For other folders (GIO reads only the process's): the first installed
// entry listed under "[Default Applications]" in the first mimeapps.list that names one, looked
// for in $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the data folders' "applications".
std::optional<std::string> defaultApp(std::string_view mimeType,
                                      const Environment& environment = processEnvironment());

// One app the desktop shows in its menus.
struct ListedApp {
    std::string id;  // "org.gnome.Terminal"
    std::filesystem::path file;
    std::string name;  // its "Name"
};

// The applications folders with their modification times, which change as entries come and go:
// what was read from the entries stands while this stays the same.
std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> folderTimes(
    const Environment& environment = processEnvironment());

// Every app entry of the applications folders (direct entries ending exactly in ".desktop"), the
// first found of each id winning: only "Type=Application" entries with a name, and none marked
// "NoDisplay=true" or "Hidden=true". In folder order, then by file name.
std::vector<ListedApp> listApps(const Environment& environment = processEnvironment());

}  // namespace tovin::DesktopEntries
