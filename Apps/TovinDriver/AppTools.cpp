#include "AppTools.h"

#include <atspi/atspi.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "A11yReader.h"
#include "AppToolsParts.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "X11Desktop.h"

namespace tovin::driver {

namespace {

std::int64_t appsPidArgument(const nlohmann::json& arguments) {
    const auto pid = arguments.find("pid");
    if (pid == arguments.end() || !pid->is_number_integer() || pid->get<std::int64_t>() <= 0) {
        throw ToolFailure("The argument \"pid\" must be a positive whole number.");
    }
    return pid->get<std::int64_t>();
}

std::string appsStringArgument(const nlohmann::json& arguments, const char* name) {
    const auto value = arguments.find(name);
    if (value == arguments.end() || !value->is_string()) {
        throw ToolFailure(std::string("The argument \"") + name + "\" must be a string.");
    }
    return value->get<std::string>();
}

// The window an action goes to: the one named, else the process's front window.
WindowInfo appsTargetWindow(DesktopWindows& windows, std::int64_t pid,
                            const nlohmann::json& arguments) {
    const auto named = arguments.find("window_id");
    std::optional<std::uint64_t> id;
    if (named != arguments.end() && named->is_number_integer()) {
        id = named->get<std::uint64_t>();
    }
    return windows.target(pid, id);
}

void appsLaunchedPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<std::int64_t*>(data) = pid;
}

// How long a start is followed to the process that runs the app.
constexpr auto kAppsLaunchFollow = std::chrono::seconds(10);

// How long a window's tree read is handed out again while its app reports no change.
constexpr auto kKeptFor = std::chrono::seconds(2);

// The process that runs an app just started, found by what it is: the owner of its bus name when
// D-Bus started it (GIO gives no process then), the launched process or its child while it runs,
// else whichever process is the app's (a copy already running took the start, and the launched
// one ended). Followed for a while; 0 when none shows itself in that time.
std::int64_t appsLaunchedOwner(DesktopWindows& windows, const std::string& id,
                               std::int64_t launched) {
    const auto entry = appsEntry(id);
    const auto until = std::chrono::steady_clock::now() + kAppsLaunchFollow;
    while (true) {
        const auto processes = appsListProcesses();
        const bool launchedRuns =
            launched > 0 && std::any_of(processes.begin(), processes.end(),
                                        [&](const AppsProcess& p) { return p.pid == launched; });
        if (entry && entry->dbus) {
            if (const auto owner = appsBusOwner(entry->id)) {
                return *owner;
            }
        } else if (launchedRuns) {
            return launched;  // its windows and its children's are its own (a launcher's)
        }
        if (entry && (!launchedRuns || entry->dbus)) {
            std::multimap<std::int64_t, std::string> classes;
            for (const WindowInfo& window : windows.windows(std::nullopt)) {
                if (window.pid > 0) {
                    classes.emplace(window.pid, windows.windowClass(window));
                }
            }
            if (const auto running = appsRunningPid(*entry, processes, classes)) {
                return *running;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return launchedRuns ? launched : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

A11yRef appsElement(AccessibleApps& apps, const nlohmann::json& arguments) {
    const std::string token = appsStringArgument(arguments, "element_token");
    auto& tokens = apps.state().tokens;
    const auto found = tokens.find(token);
    if (found == tokens.end()) {
        throw ToolFailure("No element has the token \"" + token + "\"; look at the window again.");
    }
    return found->second;
}

std::vector<std::string> appsStringList(const nlohmann::json& arguments, const char* name) {
    const auto value = arguments.find(name);
    if (value == arguments.end() || !value->is_array() || value->empty()) {
        throw ToolFailure(std::string("The argument \"") + name + "\" must be a list of strings.");
    }
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) {
            throw ToolFailure(std::string("The argument \"") + name +
                              "\" must be a list of strings.");
        }
        items.push_back(item.get<std::string>());
    }
    return items;
}

// A look's bound: every accessibility call it makes waits at most a short while of its own, an
// app just started included (libatspi otherwise waits ten seconds for a young app), and the whole
// reading at most `kLookBound`, so that an app that doesn't answer is said so in time, and never
// spends the caller's whole limit in one call.
constexpr auto kLookBound = std::chrono::seconds(12);
constexpr int kLookCallMs = 2000;

class AppsLookBound {
  public:
    explicit AppsLookBound(A11yReader& reader) : reader_(reader) {
        reader_.setDeadline(std::chrono::steady_clock::now() + kLookBound);
        atspi_set_timeout(kLookCallMs, -1);
    }
    ~AppsLookBound() {
        reader_.setDeadline(std::nullopt);
        atspi_set_timeout(3000, 10000);
    }
    AppsLookBound(const AppsLookBound&) = delete;
    AppsLookBound& operator=(const AppsLookBound&) = delete;

  private:
    A11yReader& reader_;
};

// How long an act that may open a window, menu or popover waits for it: a save panel comes a
// moment after Ctrl+S, a popover after the click that opens it.
constexpr auto kSurfaceWait = std::chrono::milliseconds(3000);

bool appsAwaits(const nlohmann::json& arguments) {
    const auto wanted = arguments.find("await_window");
    return wanted != arguments.end() && *wanted == true;
}

// Where the reports of the app that shows `window` stood; none for an app that isn't on the
// accessibility bus (it reports nothing to wait for).
std::optional<AppsMark> appsMarkOf(AccessibleApps::State& state, const WindowInfo& window,
                                   std::int64_t pid) {
    try {
        AtspiAccessible* app = appsFindApplication(window.pid > 0 ? window.pid : pid);
        const std::string bus = appsBusOf(app);
        g_object_unref(app);
        return appsMark(state, bus);
    } catch (const ToolFailure&) {
        return std::nullopt;
    }
}

// After keys or a press: the app's own reports waited for, and, when the caller expects a new
// window, menu or popover, that too, within a bound; whether one came goes in the reply.
void appsAfterAct(AccessibleApps::State& state, const std::optional<AppsMark>& mark,
                  bool awaitSurface, ToolResult& result) {
    if (!mark) {
        // Nothing to hear from: a moment for the keys to be taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (awaitSurface) {
            result.structured["opened"] = nullptr;
        }
        return;
    }
    if (awaitSurface) {
        const bool opened = appsAwaitSurface(state, *mark, kSurfaceWait);
        result.structured["opened"] = opened;
        if (opened) {
            // What it shows is filled in as it opens.
            appsSettle(state, appsMark(state, mark->bus));
            return;
        }
    }
    appsSettle(state, *mark);
}

}  // namespace

void addAppTools(ToolTable& table, DesktopWindows& windows, AccessibleApps& apps) {
    const nlohmann::json pidSchema = {{"type", "integer"}};
    const nlohmann::json windowSchema = {{"type", "integer"}};

    table.add(Tool{"check_permissions",
                   "Whether the accessibility bus can be reached. Never prompts.",
                   {{"type", "object"}, {"properties", {{"prompt", {{"type", "boolean"}}}}}},
                   true,
                   [](const nlohmann::json&) {
                       const bool granted = accessibilityReachable();
                       ToolResult result;
                       result.texts = {granted ? "Accessibility: granted"
                                               : "Accessibility: not granted"};
                       result.structured = {{"accessibility", granted}};
                       return result;
                   }});

    table.add(Tool{
        "list_apps",
        "Lists the installed apps from their desktop entries, with the pid of those that run.",
        {{"type", "object"}},
        true,
        [&windows](const nlohmann::json&) {
            const auto processes = appsListProcesses();
            std::multimap<std::int64_t, std::string> classes;
            for (const WindowInfo& window : windows.windows(std::nullopt)) {
                if (window.pid > 0) {
                    classes.emplace(window.pid, windows.windowClass(window));
                }
            }
            nlohmann::json list = nlohmann::json::array();
            for (const AppsEntry& entry : appsListEntries()) {
                const auto pid = appsRunningPid(entry, processes, classes);
                nlohmann::json app = {
                    {"bundle_id", entry.id}, {"name", entry.name}, {"running", pid.has_value()}};
                if (pid) {
                    app["pid"] = *pid;
                }
                list.push_back(std::move(app));
            }
            ToolResult result;
            result.texts = {std::to_string(list.size()) + " apps."};
            result.structured = {{"apps", list}};
            // An app that runs without showing itself to accessibility is listed as not running
            // on Wayland: say so rather than leave it out without a word.
            if (const std::string note = windows.unseenNote(); !note.empty()) {
                result.texts.front() += " " + note;
                result.structured["unseen"] = note;
            }
            return result;
        }});

    table.add(Tool{
        "launch_app",
        "Starts an installed app by its desktop entry id and gives the process that runs it, "
        "however it starts: through D-Bus activation, a launcher that hands over to its child, "
        "or a copy already running that takes the start.",
        {{"type", "object"},
         {"properties", {{"bundle_id", {{"type", "string"}}}, {"folder", {{"type", "string"}}}}},
         {"required", nlohmann::json::array({"bundle_id"})}},
        false,
        [&windows](const nlohmann::json& arguments) {
            const std::string id = appsStringArgument(arguments, "bundle_id");
            const auto file = DesktopEntries::find(id);
            if (!file) {
                throw ToolFailure("No app is installed with the id \"" + id + "\".");
            }
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file->c_str());
            if (!info) {
                throw ToolFailure("The app \"" + id + "\" cannot be started.");
            }
            const std::string name = g_app_info_get_display_name(G_APP_INFO(info)) != nullptr
                                         ? g_app_info_get_display_name(G_APP_INFO(info))
                                         : id;
            std::int64_t launched = 0;
            GError* error = nullptr;
            // The app gets none of the driver's own streams: its output would mix into the
            // replies on standard output, and it would hold them open after the driver ends.
            const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
            // It runs in the folder the caller names (the task's), unless its entry names its
            // own: a save panel offers the folder its app runs in, never the driver's.
            std::string folder;
            if (arguments.contains("folder") && arguments["folder"].is_string() &&
                g_desktop_app_info_has_key(info, "Path") == FALSE) {
                folder = arguments["folder"].get<std::string>();
                std::error_code error;
                if (!std::filesystem::is_directory(folder, error)) {
                    folder.clear();
                }
            }
            // Between fork and exec, where chdir is safe; a folder gone meanwhile leaves the
            // app where it would have been.
            const GSpawnChildSetupFunc inFolder = [](gpointer path) {
                [[maybe_unused]] const int ignored = chdir(static_cast<const char*>(path));
            };
            const bool started = g_desktop_app_info_launch_uris_as_manager_with_fds(
                info, nullptr, nullptr, G_SPAWN_SEARCH_PATH, folder.empty() ? nullptr : inFolder,
                folder.data(), appsLaunchedPid, &launched, nothing, nothing, nothing, &error);
            if (nothing >= 0) {
                close(nothing);
            }
            g_object_unref(info);
            if (!started) {
                const std::string why = error ? error->message : "unknown";
                g_clear_error(&error);
                throw ToolFailure(name + " did not start: " + why);
            }
            // D-Bus activation sends a message: it goes out now, not when the driver next waits.
            if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
                g_object_unref(bus);
            }
            const std::int64_t pid = appsLaunchedOwner(windows, id, launched);
            ToolResult result;
            if (pid > 0) {
                result.texts = {"Launched " + id + ", pid " + std::to_string(pid) + "."};
                result.structured = {{"pid", pid}};
            } else {
                result.texts = {name + " is starting."};
                result.structured = {{"starting", true}};
            }
            return result;
        }});

    table.add(Tool{
        "get_window_state",
        "The window's accessible elements, numbered, as a list and an outline, with its picture.",
        {{"type", "object"},
         {"properties",
          {{"pid", pidSchema},
           {"window_id", windowSchema},
           {"max_elements", {{"type", "integer"}}}}},
         {"required", nlohmann::json::array({"pid"})}},
        true,
        [&windows, &apps](const nlohmann::json& arguments) {
            const std::int64_t pid = appsPidArgument(arguments);
            int maxElements = 600;
            if (const auto max = arguments.find("max_elements");
                max != arguments.end() && max->is_number_integer() && max->get<int>() > 0) {
                maxElements = max->get<int>();
            }
            const WindowInfo window = appsTargetWindow(windows, pid, arguments);
            // The picture of an X server's window is taken on a thread of its own while the tree
            // is read: the one waits on the server and the encoding, the other on the app. Nothing
            // else here speaks to the X server until it is in.
            struct Picture {
                std::string png;
                std::string unavailable;
            };
            const auto takePicture = [&windows, window] {
                Picture taken;
                try {
                    taken.png = windows.picture(window, taken.unavailable);
                } catch (const std::runtime_error& error) {
                    // A window that closed as it was read: the reading stands, without its
                    // picture.
                    taken.unavailable = error.what();
                }
                return taken;
            };
            std::future<Picture> picturing;
            if (!windows.isNative(window.windowId)) {
                picturing = std::async(std::launch::async, takePicture);
            }
            AccessibleApps::State& state = apps.state();
            const AppsLookBound bound(state.reader);
            // The app of the window read: a launcher on the bus itself (its splash) hands over to
            // the process that shows the window.
            std::int64_t appPid = 0;
            AtspiAccessible* app =
                appsLookApplication(state, window.pid > 0 ? window.pid : pid, appPid);
            const std::string bus = appsBusOf(app);
            // A window of another process than the one on the accessibility bus, with no frame of
            // its own there (a launcher's splash while its child starts), is not the app's.
            if (window.pid > 0 && appPid > 0 && window.pid != appPid &&
                !windows.frameOf(window.windowId)) {
                g_object_unref(app);
                throw ToolFailure(
                    "The app shows nothing to accessibility yet: it may still be starting, or not "
                    "use accessibility.");
            }
            // The tree read before stands while the app has reported no change since. Its change
            // reports up to now: a round trip to it on the same connection brings every report it
            // sent before, and they are handled before the tree is chosen. Where no tree read
            // before could stand the round trip is spared: a report handled later only makes the
            // next look read afresh.
            const bool keptMayStand =
                state.kept && state.kept->pid == pid && state.kept->window == window.windowId &&
                state.kept->maxElements == maxElements && state.kept->bus == bus &&
                std::chrono::steady_clock::now() - state.kept->read < kKeptFor;
            if (keptMayStand) {
                GError* error = nullptr;
                if (GHashTable* attributes = atspi_accessible_get_attributes(app, &error)) {
                    g_hash_table_unref(attributes);
                }
                g_clear_error(&error);
            }
            g_object_unref(app);
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            const bool keptStands = keptMayStand && !state.changed.contains(bus);
            if (!keptStands) {
                state.changed.erase(bus);
                auto read = appsReadTree(state, appsWindowFrame(state, windows, bus, window),
                                         window, maxElements);
                if (state.reader.late()) {
                    // A part of the window would be missing without a word: said instead.
                    state.kept.reset();
                    throw ToolFailure(
                        "The app didn’t answer in time: it is busy or still starting. Look "
                        "again in a moment.");
                }
                state.kept = std::move(read);
                state.kept->pid = pid;
                state.kept->read = std::chrono::steady_clock::now();
            }
            ToolResult result;
            result.texts = {state.kept->outline};
            Picture picture = picturing.valid() ? picturing.get() : takePicture();
            if (!picture.png.empty()) {
                result.pngs = {std::move(picture.png)};
            }
            result.structured = {{"window_id", window.windowId},
                                 {"elements", state.kept->elements}};
            if (!picture.unavailable.empty()) {
                result.structured["picture_unavailable"] = picture.unavailable;
            }
            return result;
        }});
    table.add(Tool{"click",
                   "Presses an element by its token, or clicks its centre with the pointer and "
                   "checks that the app changed. With \"await_window\", waits a moment for a "
                   "window, menu or popover it opens and says whether one came (\"opened\").",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"element_token", {{"type", "string"}}},
                      {"await_window", {{"type", "boolean"}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "element_token"})}},
                   false,
                   [&windows, &apps](const nlohmann::json& arguments) {
                       apps.forgetTrees();
                       const std::int64_t pid = appsPidArgument(arguments);
                       const A11yRef element = appsElement(apps, arguments);
                       const WindowInfo window = appsTargetWindow(windows, pid, arguments);
                       AccessibleApps::State& state = apps.state();
                       const A11yNode frame = appsWindowFrame(state, windows, element.bus, window);
                       const bool await = appsAwaits(arguments);
                       const auto mark = await
                                             ? std::optional<AppsMark>(appsMark(state, element.bus))
                                             : std::nullopt;
                       ToolResult result;
                       result.texts = {appsClick(state, windows, window, frame.ref, element)};
                       if (await) {
                           appsAfterAct(state, mark, true, result);
                       }
                       return result;
                   }});

    table.add(Tool{
        "scroll",
        "Brings an element into view in its list or pane, or, with \"row\", the row of the list "
        "or table whose text that is, however far down.",
        {{"type", "object"},
         {"properties",
          {{"pid", pidSchema},
           {"element_token", {{"type", "string"}}},
           {"row", {{"type", "string"}}},
           {"window_id", windowSchema}}},
         {"required", nlohmann::json::array({"pid", "element_token"})}},
        false,
        [&windows, &apps](const nlohmann::json& arguments) {
            apps.forgetTrees();
            const std::int64_t pid = appsPidArgument(arguments);
            const A11yRef element = appsElement(apps, arguments);
            std::optional<std::string> row;
            if (arguments.contains("row")) {
                row = appsStringArgument(arguments, "row");
            }
            const WindowInfo window = appsTargetWindow(windows, pid, arguments);
            AccessibleApps::State& state = apps.state();
            const A11yNode frame = appsWindowFrame(state, windows, element.bus, window);
            ToolResult result;
            result.texts = {appsScroll(state, frame.ref, element, row)};
            return result;
        }});

    table.add(Tool{
        "type_text",
        "Types text into an element: inserted where it allows, else typed as keys; "
        "read back. A one-line field's whole text is replaced unless \"insert\" is true.",
        {{"type", "object"},
         {"properties",
          {{"pid", pidSchema},
           {"element_token", {{"type", "string"}}},
           {"text", {{"type", "string"}}},
           {"insert", {{"type", "boolean"}}},
           {"window_id", windowSchema}}},
         {"required", nlohmann::json::array({"pid", "text"})}},
        false,
        [&windows, &apps](const nlohmann::json& arguments) {
            apps.forgetTrees();
            const std::int64_t pid = appsPidArgument(arguments);
            const std::string text = appsStringArgument(arguments, "text");
            const WindowInfo window = appsTargetWindow(windows, pid, arguments);
            ToolResult result;
            if (arguments.contains("element_token")) {
                const A11yRef element = appsElement(apps, arguments);
                AccessibleApps::State& state = apps.state();
                const A11yNode frame = appsWindowFrame(state, windows, element.bus, window);
                const bool insert = arguments.contains("insert") && arguments["insert"] == true;
                result.texts = {appsType(state, windows, window, frame.ref, element, text,
                                         std::nullopt, insert)};
                return result;
            }
            windows.typeText(window, text);
            result.texts = {"Typed."};
            return result;
        }});

    table.add(Tool{"press_key",
                   "Presses one key in the app's window and waits for the app to take it in; with "
                   "\"await_window\", also for a window, menu or popover it opens (\"opened\").",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"key", {{"type", "string"}}},
                      {"await_window", {{"type", "boolean"}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "key"})}},
                   false,
                   [&windows, &apps](const nlohmann::json& arguments) {
                       apps.forgetTrees();
                       const std::int64_t pid = appsPidArgument(arguments);
                       const std::string key = appsStringArgument(arguments, "key");
                       const WindowInfo window = appsTargetWindow(windows, pid, arguments);
                       AccessibleApps::State& state = apps.state();
                       const auto mark = appsMarkOf(state, window, pid);
                       windows.pressKeys(window, {key});
                       ToolResult result;
                       result.texts = {"Pressed " + key + "."};
                       appsAfterAct(state, mark, appsAwaits(arguments), result);
                       return result;
                   }});

    table.add(Tool{"hotkey",
                   "Presses keys together in the app's window: modifiers first, then the key. "
                   "\"await_window\" as for press_key.",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"keys", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                      {"await_window", {{"type", "boolean"}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "keys"})}},
                   false,
                   [&windows, &apps](const nlohmann::json& arguments) {
                       apps.forgetTrees();
                       const std::int64_t pid = appsPidArgument(arguments);
                       const auto keys = appsStringList(arguments, "keys");
                       const WindowInfo window = appsTargetWindow(windows, pid, arguments);
                       AccessibleApps::State& state = apps.state();
                       const auto mark = appsMarkOf(state, window, pid);
                       windows.pressKeys(window, keys);
                       ToolResult result;
                       result.texts = {"Pressed."};
                       appsAfterAct(state, mark, appsAwaits(arguments), result);
                       return result;
                   }});

    table.add(Tool{
        "invoke_menu",
        "Chooses a menu item by its titles from the menu bar down.",
        {{"type", "object"},
         {"properties",
          {{"pid", pidSchema},
           {"path", {{"type", "array"}, {"items", {{"type", "string"}}}}},
           {"window_id", windowSchema}}},
         {"required", nlohmann::json::array({"pid", "path"})}},
        false,
        [&windows, &apps](const nlohmann::json& arguments) {
            apps.forgetTrees();
            const std::int64_t pid = appsPidArgument(arguments);
            const auto path = appsStringList(arguments, "path");
            const WindowInfo window = appsTargetWindow(windows, pid, arguments);
            AccessibleApps::State& state = apps.state();
            AtspiAccessible* app = appsFindApplication(window.pid > 0 ? window.pid : pid);
            const A11yNode frameNode = appsWindowFrame(state, windows, appsBusOf(app), window);
            AtspiAccessible* frame = appsChildAt(app, frameNode.ref.path);
            g_object_unref(app);
            AtspiAccessible* level = frame != nullptr ? appsFindRole(frame, "menu bar") : nullptr;
            if (frame != nullptr) {
                g_object_unref(frame);
            }
            if (!level) {
                throw ToolFailure("The window has no menu bar.");
            }
            for (std::size_t i = 0; i < path.size(); ++i) {
                AtspiAccessible* item = appsMenuChild(level, menuTitleKey(path[i]));
                g_object_unref(level);
                if (!item) {
                    throw ToolFailure("No menu item \"" + path[i] + "\".");
                }
                try {
                    appsClick(state, windows, window, frameNode.ref, appsRefOf(item));
                } catch (...) {
                    g_object_unref(item);
                    throw;
                }
                level = item;
                if (i + 1 < path.size()) {
                    // Menus fill their items as they open.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            g_object_unref(level);
            ToolResult result;
            result.texts = {"Chose " + path.back() + "."};
            return result;
        }});
}

}  // namespace tovin::driver
