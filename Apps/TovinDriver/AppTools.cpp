#include "AppTools.h"

#include <atspi/atspi.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "A11yReader.h"
#include "AppToolsParts.h"
#include "McpServer.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "X11Desktop.h"
#include "X11Input.h"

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
WindowInfo appsTargetWindow(X11Desktop& desktop, std::int64_t pid,
                            const nlohmann::json& arguments) {
    const auto windows = desktop.windows(pid);
    const auto named = arguments.find("window_id");
    if (named != arguments.end() && named->is_number_integer()) {
        const auto id = named->get<std::uint64_t>();
        for (const WindowInfo& window : windows) {
            if (window.windowId == id) {
                return window;
            }
        }
        throw ToolFailure("Process " + std::to_string(pid) + " has no window " +
                          std::to_string(id) + ".");
    }
    const WindowInfo* front = nullptr;
    for (const WindowInfo& window : windows) {
        if (window.onScreen && (!front || window.zIndex > front->zIndex)) {
            front = &window;
        }
    }
    if (!front) {
        throw ToolFailure("Process " + std::to_string(pid) + " has no window.");
    }
    return *front;
}

void appsLaunchedPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<std::int64_t*>(data) = pid;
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

}  // namespace

void addAppTools(ToolTable& table, X11Desktop& desktop, X11Input& input, AccessibleApps& apps) {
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
        [&desktop](const nlohmann::json&) {
            const auto processes = appsListProcesses();
            std::map<std::int64_t, std::string> classes;
            for (const WindowInfo& window : desktop.windows(std::nullopt)) {
                if (window.pid > 0) {
                    classes[window.pid] = desktop.windowClass(window.windowId);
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
            return result;
        }});

    table.add(Tool{"launch_app",
                   "Starts an installed app by its desktop entry id.",
                   {{"type", "object"},
                    {"properties", {{"bundle_id", {{"type", "string"}}}}},
                    {"required", nlohmann::json::array({"bundle_id"})}},
                   false,
                   [](const nlohmann::json& arguments) {
                       const std::string id = appsStringArgument(arguments, "bundle_id");
                       const auto file = DesktopEntries::find(id);
                       if (!file) {
                           throw ToolFailure("No app is installed with the id \"" + id + "\".");
                       }
                       GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file->c_str());
                       if (!info) {
                           throw ToolFailure("The app \"" + id + "\" cannot be started.");
                       }
                       std::int64_t pid = 0;
                       GError* error = nullptr;
                       const bool launched = g_desktop_app_info_launch_uris_as_manager(
                           info, nullptr, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                           appsLaunchedPid, &pid, &error);
                       g_object_unref(info);
                       if (!launched) {
                           const std::string why = error ? error->message : "unknown";
                           g_clear_error(&error);
                           throw ToolFailure("The app \"" + id + "\" did not start: " + why);
                       }
                       ToolResult result;
                       result.texts = {"Launched " + id + ", pid " + std::to_string(pid) + "."};
                       result.structured = {{"pid", pid}};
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
        [&desktop, &apps](const nlohmann::json& arguments) {
            const std::int64_t pid = appsPidArgument(arguments);
            int maxElements = 600;
            if (const auto max = arguments.find("max_elements");
                max != arguments.end() && max->is_number_integer() && max->get<int>() > 0) {
                maxElements = max->get<int>();
            }
            const WindowInfo window = appsTargetWindow(desktop, pid, arguments);
            AccessibleApps::State& state = apps.state();
            AtspiAccessible* app = appsFindApplication(pid);
            const AtspiObject* appObject = ATSPI_OBJECT(app);
            const std::string bus = appObject->app != nullptr && appObject->app->bus_name != nullptr
                                        ? appObject->app->bus_name
                                        : "";
            // The app's change reports up to now: a round trip to it on the same connection
            // brings every report it sent before, and they are handled before the tree is chosen.
            GError* error = nullptr;
            if (GHashTable* attributes = atspi_accessible_get_attributes(app, &error)) {
                g_hash_table_unref(attributes);
            }
            g_clear_error(&error);
            g_object_unref(app);
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            const bool keptStands = state.kept && state.kept->pid == pid &&
                                    state.kept->window == window.windowId &&
                                    state.kept->maxElements == maxElements &&
                                    state.kept->bus == bus && !state.changed.contains(bus);
            if (!keptStands) {
                state.changed.erase(bus);
                state.kept = appsReadTree(state, bus, window, maxElements);
                state.kept->pid = pid;
            }
            ToolResult result;
            result.texts = {state.kept->outline};
            result.pngs = {desktop.picture(window.windowId)};
            result.structured = {{"window_id", window.windowId},
                                 {"elements", state.kept->elements}};
            return result;
        }});
    table.add(Tool{"click",
                   "Presses an element by its token, or clicks its centre.",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"element_token", {{"type", "string"}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "element_token"})}},
                   false,
                   [&desktop, &input, &apps](const nlohmann::json& arguments) {
                       const std::int64_t pid = appsPidArgument(arguments);
                       const A11yRef element = appsElement(apps, arguments);
                       A11yReader& reader = apps.state().reader;
                       const auto press = appsPressAction(reader.actionNames(element));
                       if (!press || !reader.doAction(element, *press)) {
                           // A pointer click lands only on a window in front.
                           desktop.activate(appsTargetWindow(desktop, pid, arguments).windowId);
                           const auto box = reader.extents(element);
                           if (!box || box->width <= 0 || box->height <= 0) {
                               throw ToolFailure("The element can be neither pressed nor clicked.");
                           }
                           input.click(box->x + box->width / 2, box->y + box->height / 2);
                       }
                       ToolResult result;
                       result.texts = {"Clicked."};
                       return result;
                   }});

    table.add(Tool{"type_text",
                   "Types text into an element: inserted where it allows, else typed as keys.",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"element_token", {{"type", "string"}}},
                      {"text", {{"type", "string"}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "text"})}},
                   false,
                   [&desktop, &input, &apps](const nlohmann::json& arguments) {
                       const std::int64_t pid = appsPidArgument(arguments);
                       const std::string text = appsStringArgument(arguments, "text");
                       const WindowInfo window = appsTargetWindow(desktop, pid, arguments);
                       if (arguments.contains("element_token")) {
                           const A11yRef element = appsElement(apps, arguments);
                           A11yReader& reader = apps.state().reader;
                           reader.grabFocus(element);
                           if (reader.insertText(element, text)) {
                               ToolResult result;
                               result.texts = {"Typed."};
                               return result;
                           }
                       }
                       input.typeText(window.windowId, text);
                       ToolResult result;
                       result.texts = {"Typed."};
                       return result;
                   }});

    table.add(
        Tool{"press_key",
             "Presses one key in the app's window.",
             {{"type", "object"},
              {"properties",
               {{"pid", pidSchema}, {"key", {{"type", "string"}}}, {"window_id", windowSchema}}},
              {"required", nlohmann::json::array({"pid", "key"})}},
             false,
             [&desktop, &input](const nlohmann::json& arguments) {
                 const std::int64_t pid = appsPidArgument(arguments);
                 const std::string key = appsStringArgument(arguments, "key");
                 const WindowInfo window = appsTargetWindow(desktop, pid, arguments);
                 input.pressKeys(window.windowId, {key});
                 ToolResult result;
                 result.texts = {"Pressed " + key + "."};
                 return result;
             }});

    table.add(Tool{"hotkey",
                   "Presses keys together in the app's window: modifiers first, then the key.",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"keys", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "keys"})}},
                   false,
                   [&desktop, &input](const nlohmann::json& arguments) {
                       const std::int64_t pid = appsPidArgument(arguments);
                       const auto keys = appsStringList(arguments, "keys");
                       const WindowInfo window = appsTargetWindow(desktop, pid, arguments);
                       input.pressKeys(window.windowId, keys);
                       ToolResult result;
                       result.texts = {"Pressed."};
                       return result;
                   }});

    table.add(Tool{"invoke_menu",
                   "Chooses a menu item by its titles from the menu bar down.",
                   {{"type", "object"},
                    {"properties",
                     {{"pid", pidSchema},
                      {"path", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                      {"window_id", windowSchema}}},
                    {"required", nlohmann::json::array({"pid", "path"})}},
                   false,
                   [&desktop, &input, &apps](const nlohmann::json& arguments) {
                       const std::int64_t pid = appsPidArgument(arguments);
                       const auto path = appsStringList(arguments, "path");
                       const WindowInfo window = appsTargetWindow(desktop, pid, arguments);
                       apps.state();
                       AtspiAccessible* app = appsFindApplication(pid);
                       AtspiAccessible* frame = appsFrameFor(app, window);
                       g_object_unref(app);
                       AtspiAccessible* level = appsFindRole(frame, "menu bar");
                       g_object_unref(frame);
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
                               appsPress(item, input);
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
