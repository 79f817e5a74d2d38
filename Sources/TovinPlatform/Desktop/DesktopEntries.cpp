#include "TovinPlatform/Desktop/DesktopEntries.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "TovinPlatform/Desktop/DesktopApps.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin::DesktopEntries {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absoluteFolder(const std::optional<std::string>& value) {
    if (!value || value->empty() || !fs::path(*value).is_absolute()) {
        return std::nullopt;
    }
    return fs::path(*value);
}

std::vector<fs::path> dataFolders(const Environment& environment) {
    std::vector<fs::path> folders;
    if (auto home = absoluteFolder(environment("XDG_DATA_HOME"))) {
        folders.push_back(*home);
    } else if (auto account = absoluteFolder(environment("HOME"))) {
        folders.push_back(*account / ".local" / "share");
    }
    std::string dirs = environment("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) {
        dirs = "/usr/local/share/:/usr/share/";
    }
    for (const std::string& dir : text::split(dirs, ":", false)) {
        if (auto folder = absoluteFolder(dir)) {
            folders.push_back(*folder);
        }
    }
    return folders;
}

std::string unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

Environment processEnvironment() {
    return [](const std::string& variable) -> std::optional<std::string> {
        const char* value = std::getenv(variable.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

bool isValidId(std::string_view id) {
    return !id.empty() && id.front() != '.' && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::optional<fs::path> find(std::string_view id, const Environment& environment) {
    if (!isValidId(id)) {
        return std::nullopt;
    }
    const std::string file = std::string(id) + ".desktop";
    for (const fs::path& folder : dataFolders(environment)) {
        const fs::path candidate = folder / "applications" / file;
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The value of `key` in the "[Desktop Entry]" group, its escapes read; nothing when absent or
// empty.
std::optional<std::string> mainGroupValue(const fs::path& entry, std::string_view key);

// A Boolean of the "[Desktop Entry]" group: "true" as the format writes it, "1" as GLib reads it
// too.
bool entryBoolean(const fs::path& entry, std::string_view key) {
    const std::optional<std::string> value = mainGroupValue(entry, key);
    return value == "true" || value == "1";
}

std::vector<ListedApp> listApps(const Environment& environment) {
    std::vector<ListedApp> apps;
    std::set<std::string> seen;
    for (const fs::path& folder : dataFolders(environment)) {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder / "applications", error), end; !error && it != end;
             it.increment(error)) {
            files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string fileName = file.filename().string();
            constexpr std::string_view ending = ".desktop";
            if (fileName.size() <= ending.size() || !fileName.ends_with(ending)) {
                continue;
            }
            const std::string id = fileName.substr(0, fileName.size() - ending.size());
            // A hidden or non-app entry still hides the same id in later folders.
            if (!isValidId(id) || !seen.insert(id).second || !fs::is_regular_file(file, error)) {
                continue;
            }
            const auto type = mainGroupValue(file, "Type");
            if (type != "Application" || entryBoolean(file, "NoDisplay") ||
                entryBoolean(file, "Hidden")) {
                continue;
            }
            if (auto shown = name(file)) {
                apps.push_back({id, file, std::move(*shown)});
            }
        }
    }
    return apps;
}

std::optional<std::string> name(const fs::path& entry) {
    return mainGroupValue(entry, "Name");
}

std::optional<std::string> mainGroupValue(const fs::path& entry, std::string_view key) {
    std::ifstream in(entry);
    if (!in) {
        return std::nullopt;
    }
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view trimmed = trimmedBlanks(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            continue;
        }
        if (trimmed.front() == '[') {
            inMainGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string_view::npos || trimmedBlanks(trimmed.substr(0, equals)) != key) {
            continue;
        }
        std::string value = unescapedValue(trimmedBlanks(trimmed.substr(equals + 1)));
        if (value.empty()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> exec(const fs::path& entry) {
    return mainGroupValue(entry, "Exec");
}

std::vector<std::string> categories(const fs::path& entry) {
    std::vector<std::string> out;
    const std::optional<std::string> value = mainGroupValue(entry, "Categories");
    if (!value) {
        return out;
    }
    std::size_t start = 0;
    while (start <= value->size()) {
        std::size_t end = value->find(';', start);
        if (end == std::string::npos) {
            end = value->size();
        }
        const std::string_view piece =
            trimmedBlanks(std::string_view(*value).substr(start, end - start));
        if (!piece.empty()) {
            out.emplace_back(piece);
        }
        start = end + 1;
    }
    return out;
}

namespace {

std::string programName(std::string_view program) {
    if (const auto slash = program.rfind('/'); slash != std::string_view::npos) {
        program.remove_prefix(slash + 1);
    }
    return std::string(program);
}

// Terminals by the name their program is started with, installed or not.
constexpr std::array<std::string_view, 30> kTerminalPrograms{"x-terminal-emulator",
                                                             "gnome-terminal",
                                                             "gnome-console",
                                                             "kgx",
                                                             "konsole",
                                                             "xfce4-terminal",
                                                             "mate-terminal",
                                                             "xterm",
                                                             "uxterm",
                                                             "lxterm",
                                                             "koi8rxterm",
                                                             "lxterminal",
                                                             "qterminal",
                                                             "terminator",
                                                             "tilix",
                                                             "alacritty",
                                                             "kitty",
                                                             "urxvt",
                                                             "rxvt",
                                                             "st",
                                                             "foot",
                                                             "wezterm",
                                                             "guake",
                                                             "tilda",
                                                             "sakura",
                                                             "terminology",
                                                             "xdg-terminal-exec",
                                                             "cool-retro-term",
                                                             "ptyxis",
                                                             "ghostty"};

// A command's words from its program on: `env`, its options and its settings left out.
std::vector<std::string> fromProgram(const std::vector<std::string>& words) {
    std::size_t at = 0;
    if (!words.empty() && programName(words.front()) == "env") {
        for (++at; at < words.size(); ++at) {
            const std::string& word = words[at];
            if (word == "-u" || word == "-C" || word == "--unset" || word == "--chdir") {
                ++at;
            } else if (!word.starts_with('-') && word.find('=') == std::string::npos) {
                break;
            }
        }
    }
    return {words.begin() + static_cast<std::ptrdiff_t>(std::min(at, words.size())), words.end()};
}

// The words of a shell's command line (`sh -c`'s string) as the shell splits them, one list per
// simple command: blanks split words, single quotes keep all, double quotes and backslashes
// escape; `;`, `&`, `|`, `(`, `)` and line ends end a command. What it can't follow (expansions,
// here-documents) stays as written, which never hides a terminal's own name.
std::vector<std::vector<std::string>> shellCommands(std::string_view line) {
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord) {
            commands.back().push_back(std::move(word));
            word.clear();
            inWord = false;
        }
    };
    const auto endCommand = [&] {
        endWord();
        if (!commands.back().empty()) {
            commands.emplace_back();
        }
    };
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '\\' && at + 1 < line.size()) {
            word += line[++at];
            inWord = true;
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', at + 1);
            word.append(line.substr(
                at + 1, (close == std::string_view::npos ? line.size() : close) - at - 1));
            at = close == std::string_view::npos ? line.size() : close;
            inWord = true;
        } else if (c == '"') {
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\\' && at + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[at + 1]) != std::string_view::npos) {
                    ++at;
                }
                word += line[at];
            }
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n' ||
                   c == '`') {
            endCommand();
        } else if (c == '$' && at + 1 < line.size() && line[at + 1] == '(') {
            endCommand();
            ++at;
        } else {
            word += c;
            inWord = true;
        }
    }
    endCommand();
    commands.pop_back();
    return commands;
}

bool isShell(std::string_view name) {
    for (const std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "fish"}) {
        if (name == shell) {
            return true;
        }
    }
    return false;
}

// The wrapped command of a program that runs another as its own arguments say (`setsid`,
// `nohup`, `exec`, `env`): its words from the wrapped program on; nothing for any other program.
std::optional<std::vector<std::string>> unwrapped(const std::vector<std::string>& words) {
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string name = programName(words.front());
    if (name == "env") {
        return fromProgram(words);
    }
    std::size_t at = 1;
    if (name == "setsid" || name == "nohup" || name == "exec") {
        for (; at < words.size() && words[at].starts_with('-'); ++at) {
            if (words[at] == "--") {
                ++at;
                break;
            }
            if (name == "exec" && words[at] == "-a") {
                ++at;
            }
        }
        return std::vector<std::string>(
            words.begin() + static_cast<std::ptrdiff_t>(std::min(at, words.size())), words.end());
    }
    return std::nullopt;
}

// The command string a shell runs (`sh -c STRING`, `bash -lc STRING`); nothing when it runs none.
std::optional<std::string> shellString(const std::vector<std::string>& words) {
    if (words.empty() || !isShell(programName(words.front()))) {
        return std::nullopt;
    }
    bool command = false;
    for (std::size_t at = 1; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "--") {
            continue;
        }
        if (word.size() > 1 && (word.front() == '-' || word.front() == '+') &&
            !word.starts_with("--")) {
            command = command || word.find('c') != std::string::npos;
            continue;
        }
        if (word.starts_with("--")) {
            continue;
        }
        return command ? std::optional<std::string>(word) : std::nullopt;
    }
    return std::nullopt;
}

// The program a command's first word starts, its symbolic links followed: the word itself when
// it names a file, else the first file of that name in the folders of `PATH`.
std::optional<fs::path> resolvedProgram(const std::string& program,
                                        const DesktopEntries::Environment& environment) {
    std::error_code error;
    fs::path file;
    if (program.find('/') != std::string::npos) {
        file = program;
    } else {
        const std::string folders = environment("PATH").value_or(
            "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games");
        for (std::size_t from = 0; from <= folders.size();) {
            const std::size_t colon = std::min(folders.find(':', from), folders.size());
            const fs::path folder(folders.substr(from, colon - from));
            from = colon + 1;
            if (folder.is_absolute() && fs::is_regular_file(folder / program, error)) {
                file = folder / program;
                break;
            }
        }
    }
    if (file.empty()) {
        return std::nullopt;
    }
    fs::path real = fs::canonical(file, error);
    if (error) {
        return std::nullopt;
    }
    return real;
}

// What a command that starts a terminal entry's program begins with: the entry's command from its
// program on, without the field codes ("%U") and the options it ends with ("kitty
// --single-instance" → "kitty"; "flatpak run … org.gnome.Console" stays whole, so other Flatpak
// apps don't count).
std::vector<std::string> terminalStart(const std::vector<std::string>& words) {
    std::vector<std::string> start;
    for (const std::string& word : fromProgram(words)) {
        if (!(word.size() == 2 && word.front() == '%')) {
            start.push_back(word);
        }
    }
    while (start.size() > 1 && start.back().starts_with('-')) {
        start.pop_back();
    }
    if (!start.empty()) {
        start.front() = programName(start.front());
    }
    return start;
}

}  // namespace

std::vector<std::pair<fs::path, fs::file_time_type>> folderTimes(const Environment& environment) {
    std::vector<std::pair<fs::path, fs::file_time_type>> times;
    for (const fs::path& folder : dataFolders(environment)) {
        std::error_code error;
        times.emplace_back(folder / "applications",
                           fs::last_write_time(folder / "applications", error));
    }
    return times;
}

namespace {

// The beginnings of the desktop's terminal entries' commands, read once for each state of the
// applications folders (their modification times, which change as entries come and go).
class TerminalEntries {
  public:
    using Starts = std::set<std::vector<std::string>>;

    std::shared_ptr<const Starts> starts(const Environment& environment) {
        auto times = folderTimes(environment);
        {
            std::lock_guard lock(mutex_);
            if (starts_ && times == times_) {
                return starts_;
            }
        }
        auto found = std::make_shared<Starts>();
        for (const auto& [folder, time] : times) {
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end;
                 it.increment(error)) {
                if (it->path().extension() != ".desktop") {
                    continue;
                }
                const std::vector<std::string> kinds = categories(it->path());
                if (std::find(kinds.begin(), kinds.end(), "TerminalEmulator") == kinds.end()) {
                    continue;
                }
                if (const std::optional<std::string> command = exec(it->path())) {
                    if (std::vector<std::string> start = terminalStart(execWords(*command));
                        !start.empty()) {
                        found->insert(std::move(start));
                    }
                }
            }
        }
        std::lock_guard lock(mutex_);
        times_ = std::move(times);
        starts_ = found;
        return found;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<fs::path, fs::file_time_type>> times_;
    std::shared_ptr<const Starts> starts_;
};

TerminalEntries& terminalEntries() {
    static TerminalEntries entries;
    return entries;
}

}  // namespace

bool runsInTerminal(const fs::path& entry) {
    return entryBoolean(entry, "Terminal");
}

std::vector<std::string> execWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && at + 1 < command.size() &&
                       std::string_view("\"`$\\").find(command[at + 1]) != std::string_view::npos) {
                word += command[++at];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            if (c == '"') {
                quoted = true;
            } else {
                word += c;
            }
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

bool knownTerminalName(std::string name) {
    if (std::find(kTerminalPrograms.begin(), kTerminalPrograms.end(), name) !=
        kTerminalPrograms.end()) {
        return true;
    }
    // Debian's wrappers of the real program ("gnome-terminal.wrapper", "gnome-terminal.real").
    if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0) {
        name.resize(dot);
        return std::find(kTerminalPrograms.begin(), kTerminalPrograms.end(), name) !=
               kTerminalPrograms.end();
    }
    return false;
}

// Wrappers in wrappers in shell strings end here: deeper than anyone writes by hand, and a
// bound on what a crafted entry can cost.
constexpr int kWrapperDepth = 8;

bool startsTerminalWords(const std::vector<std::string>& command, const Environment& environment,
                         int depth) {
    if (depth > kWrapperDepth) {
        return false;
    }
    std::vector<std::string> words = fromProgram(command);
    if (words.empty()) {
        return false;
    }
    if (const auto inner = unwrapped(words); inner && programName(words.front()) != "env") {
        return startsTerminalWords(*inner, environment, depth + 1);
    }
    if (const auto line = shellString(words)) {
        const auto commands = shellCommands(*line);
        return std::any_of(commands.begin(), commands.end(), [&](const auto& each) {
            return startsTerminalWords(each, environment, depth + 1);
        });
    }
    const std::string program = words.front();
    words.front() = programName(words.front());
    if (knownTerminalName(words.front())) {
        return true;
    }
    const std::shared_ptr<const TerminalEntries::Starts> starts =
        terminalEntries().starts(environment);
    if (std::any_of(starts->begin(), starts->end(), [&](const std::vector<std::string>& start) {
            return start.size() <= words.size() &&
                   std::equal(start.begin(), start.end(), words.begin());
        })) {
        return true;
    }
    // Another name for a terminal: a link to one ("~/bin/edit" → /usr/bin/xterm).
    const std::optional<fs::path> real = resolvedProgram(program, environment);
    return real && isTerminalProgram(*real, environment);
}

}  // namespace

bool isTerminalCommand(const std::vector<std::string>& command, const Environment& environment) {
    return startsTerminalWords(command, environment, 0);
}

bool isTerminalProgram(const fs::path& executable, const Environment& environment) {
    const std::string name = programName(executable.string());
    if (knownTerminalName(name)) {
        return true;
    }
    const std::shared_ptr<const TerminalEntries::Starts> starts =
        terminalEntries().starts(environment);
    return std::any_of(starts->begin(), starts->end(), [&](const std::vector<std::string>& start) {
        return start.size() == 1 && start.front() == name;
    });
}

bool startsTerminal(const fs::path& entry, const Environment& environment) {
    const std::optional<std::string> command = exec(entry);
    return command && isTerminalCommand(execWords(*command), environment);
}

bool isTerminal(const fs::path& entry, const Environment& environment) {
    const std::vector<std::string> kinds = categories(entry);
    return std::find(kinds.begin(), kinds.end(), "TerminalEmulator") != kinds.end() ||
           runsInTerminal(entry) || startsTerminal(entry, environment);
}

std::optional<std::string> icon(const fs::path& entry) {
    return mainGroupValue(entry, "Icon");
}

namespace {

// Whether the environment names the folders this process itself reads: then GIO, which reads the
// process's own, gives the answer.
bool foldersOfThisProcess(const Environment& environment) {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        const char* own = std::getenv(name);
        const std::optional<std::string> given = environment(name);
        if ((own == nullptr) != !given.has_value() || (own != nullptr && *given != own)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> defaultApp(std::string_view mimeType, const Environment& environment) {
    if (foldersOfThisProcess(environment)) {
        // The desktop's one answer to "which program opens this type", the one the open-in menu
        // and the file opener use.
        std::optional<DesktopApps::App> app = DesktopApps::defaultAppForType(mimeType);
        if (!app) {
            return std::nullopt;
        }
        constexpr std::string_view suffix = ".desktop";
        if (app->id.size() > suffix.size() && app->id.ends_with(suffix)) {
            app->id.resize(app->id.size() - suffix.size());
        }
        return app->id;
    }
    // Folders other than this process's (a test's own): read by the same rules by hand, since
    // GIO reads only the process's.
    // The freedesktop order: the user's configuration, the system's, then the data folders.
    std::vector<fs::path> lists;
    if (auto config = absoluteFolder(environment("XDG_CONFIG_HOME"))) {
        lists.push_back(*config / "mimeapps.list");
    } else if (auto account = absoluteFolder(environment("HOME"))) {
        lists.push_back(*account / ".config" / "mimeapps.list");
    }
    std::string configDirs = environment("XDG_CONFIG_DIRS").value_or("");
    if (configDirs.empty()) {
        configDirs = "/etc/xdg";
    }
    for (const std::string& dir : text::split(configDirs, ":", false)) {
        if (auto folder = absoluteFolder(dir)) {
            lists.push_back(*folder / "mimeapps.list");
        }
    }
    for (const fs::path& folder : dataFolders(environment)) {
        lists.push_back(folder / "applications" / "mimeapps.list");
    }
    for (const fs::path& list : lists) {
        std::ifstream in(list);
        bool inDefaults = false;
        for (std::string line; in && std::getline(in, line);) {
            const std::string_view trimmed = trimmedBlanks(line);
            if (trimmed.empty() || trimmed.front() == '#') {
                continue;
            }
            if (trimmed.front() == '[') {
                inDefaults = trimmed == "[Default Applications]";
                continue;
            }
            const auto equals = trimmed.find('=');
            if (!inDefaults || equals == std::string_view::npos ||
                trimmedBlanks(trimmed.substr(0, equals)) != mimeType) {
                continue;
            }
            for (const std::string& file :
                 text::split(trimmedBlanks(trimmed.substr(equals + 1)), ";", false)) {
                constexpr std::string_view suffix = ".desktop";
                if (file.size() <= suffix.size() ||
                    file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
                    continue;
                }
                const std::string id = file.substr(0, file.size() - suffix.size());
                if (find(id, environment)) {
                    return id;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tovin::DesktopEntries
