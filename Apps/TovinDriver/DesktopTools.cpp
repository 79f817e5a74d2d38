#include "DesktopTools.h"

#include <cstdint>
#include <optional>

#include "DesktopWindows.h"
#include "McpServer.h"
#include "X11Desktop.h"

namespace tovin::driver {

namespace {

// The "pid" argument: absent, or a positive whole number.
std::optional<std::int64_t> desktopPidArgument(const nlohmann::json& arguments, bool required) {
    const auto pid = arguments.find("pid");
    if (pid == arguments.end() || pid->is_null()) {
        if (required) {
            throw ToolFailure("The argument \"pid\" is missing.");
        }
        return std::nullopt;
    }
    if (!pid->is_number_integer() || pid->get<std::int64_t>() <= 0) {
        throw ToolFailure("The argument \"pid\" must be a positive whole number.");
    }
    return pid->get<std::int64_t>();
}

nlohmann::json desktopWindowJson(const WindowInfo& window) {
    return {
        {"pid", window.pid},
        {"window_id", window.windowId},
        {"title", window.title},
        {"bounds",
         {{"x", window.x}, {"y", window.y}, {"width", window.width}, {"height", window.height}}},
        {"is_on_screen", window.onScreen},
        {"z_index", window.zIndex},
        {"dialog", window.dialog}};
}

const nlohmann::json kDesktopPidSchema = {{"type", "integer"},
                                          {"description", "The process identifier of the app."}};

}  // namespace

void addDesktopTools(ToolTable& table, DesktopWindows& desktop) {
    table.add(Tool{
        "list_windows",
        "Lists the top-level windows: process, window id, title, bounds in screen coordinates "
        "(of a native Wayland window only its size: the compositor keeps its place), whether it "
        "is on screen, its stacking rank (higher is nearer the front) and whether it is a dialog.",
        {{"type", "object"}, {"properties", {{"pid", kDesktopPidSchema}}}},
        true,
        [&desktop](const nlohmann::json& arguments) {
            const auto pid = desktopPidArgument(arguments, false);
            nlohmann::json list = nlohmann::json::array();
            for (const WindowInfo& window : desktop.windows(pid)) {
                list.push_back(desktopWindowJson(window));
            }
            ToolResult result;
            result.texts = {std::to_string(list.size()) +
                            (list.size() == 1 ? " window." : " windows.")};
            result.structured = {{"windows", list}};
            if (const std::string note = desktop.unseenNote(); !note.empty()) {
                result.texts.front() += " " + note;
                result.structured["unseen"] = note;
            }
            if (pid) {
                // Whether the app shows on the accessibility bus, where on Wayland its windows
                // can only be seen.
                result.structured["accessible"] = desktop.accessible(*pid);
            }
            return result;
        }});
    table.add(Tool{"bring_to_front",
                   "Activates the front window of a process.",
                   {{"type", "object"},
                    {"properties", {{"pid", kDesktopPidSchema}}},
                    {"required", nlohmann::json::array({"pid"})}},
                   false,
                   [&desktop](const nlohmann::json& arguments) {
                       const std::int64_t pid = *desktopPidArgument(arguments, true);
                       const auto window = desktop.bringToFront(pid);
                       if (!window) {
                           throw ToolFailure("Process " + std::to_string(pid) + " has no window.");
                       }
                       ToolResult result;
                       result.texts = {"Activated window " + std::to_string(window->windowId) +
                                       "."};
                       result.structured = {{"window_id", window->windowId}};
                       return result;
                   }});
}

}  // namespace tovin::driver
