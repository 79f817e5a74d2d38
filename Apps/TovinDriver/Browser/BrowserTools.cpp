#include "Browser/BrowserTools.h"

#include "Browser/AgentBrowsers.h"
#include "McpServer.h"

namespace tovin::driver {

namespace {

nlohmann::json browserToolSchema(nlohmann::json properties, nlohmann::json required) {
    properties["session"] = {{"type", "string"}, {"description", "Accepted and not used."}};
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}};
}

const nlohmann::json kBrowserTabProperty = {{"type", "string"},
                                            {"description", "The tab (DevTools target id)."}};
const nlohmann::json kBrowserRefProperty = {
    {"type", "string"}, {"description", "An element reference from get_browser_state."}};

}  // namespace

void addBrowserTools(ToolTable& table, AgentBrowsers& browsers) {
    using Json = nlohmann::json;
    table.add(Tool{"browser_prepare",
                   "Starts Chromium on a private profile of the driver (\"profile\": {\"mode\": "
                   "\"isolated_named\", \"name\"}), or attaches to the running browser of \"pid\" "
                   "(\"strategy\": {\"kind\": \"existing_profile\"}). Replies \"prepared_pid\".",
                   browserToolSchema({{"allow_launch", {{"type", "boolean"}}},
                                      {"profile", {{"type", "object"}}},
                                      {"pid", {{"type", "integer"}}},
                                      {"strategy", {{"type", "object"}}},
                                      {"window_id", {{"type", "integer"}}}},
                                     Json::array()),
                   false,
                   [&browsers](const Json& arguments) { return browsers.prepare(arguments); }});
    table.add(Tool{"browser_windows",
                   "The windows of the browser of \"pid\" (\"windows\": \"pid\", \"window_id\", "
                   "\"title\", \"bounds\"), as the browser knows them: the window ids that "
                   "get_browser_state binds to. Their places (\"x\", \"y\") only where the "
                   "session lets a program know them (not on Wayland). A browser left without a "
                   "window gets one again, without the focus.",
                   browserToolSchema({{"pid", {{"type", "integer"}}}}, Json::array({"pid"})), false,
                   [&browsers](const Json& arguments) { return browsers.windows(arguments); }});
    table.add(Tool{
        "browser_window_state",
        "Minimises the windows of the browser of \"pid\" (\"state\": \"minimized\") or "
        "shows them again (\"normal\") behind the app's window.",
        browserToolSchema(
            {{"pid", {{"type", "integer"}}},
             {"state", {{"type", "string"}, {"enum", Json::array({"minimized", "normal"})}}}},
            Json::array({"pid", "state"})),
        false, [&browsers](const Json& arguments) { return browsers.windowState(arguments); }});
    table.add(
        Tool{"get_browser_state",
             "With \"pid\" and \"window_id\" (of browser_windows): the binding to that browser "
             "window and its tabs. With "
             "\"tab_id\": a snapshot of the page (\"semantic_v2\": page, element references and an "
             "outline), and with \"include_screenshot\" a PNG of it.",
             browserToolSchema({{"pid", {{"type", "integer"}}},
                                {"window_id", {{"type", "integer"}}},
                                {"target_id", kBrowserTabProperty},
                                {"tab_id", kBrowserTabProperty},
                                {"snapshot_format", {{"type", "string"}}},
                                {"include_screenshot", {{"type", "boolean"}}}},
                               Json::array()),
             true, [&browsers](const Json& arguments) { return browsers.state(arguments); }});
    table.add(Tool{"browser_navigate",
                   "Opens an http or https address (or about:blank) in the tab and waits for it "
                   "to load, 30 seconds at most. A tab whose page stopped answering is closed and "
                   "the address opened in a new tab, whose id the reply gives (\"tab_id\"). A "
                   "page that asks before it is left is stayed on (the reply says \"stayed\") "
                   "unless \"leave\" is true.",
                   browserToolSchema({{"target_id", kBrowserTabProperty},
                                      {"tab_id", kBrowserTabProperty},
                                      {"url", {{"type", "string"}}},
                                      {"leave", {{"type", "boolean"}}}},
                                     Json::array({"url"})),
                   false,
                   [&browsers](const Json& arguments) { return browsers.navigate(arguments); }});
    table.add(Tool{"browser_click",
                   "Scrolls the element into view and clicks it with a DOM click. A page that "
                   "asks before it is left is stayed on (the reply says \"stayed\") unless "
                   "\"leave\" is true.",
                   browserToolSchema({{"target_id", kBrowserTabProperty},
                                      {"tab_id", kBrowserTabProperty},
                                      {"ref", kBrowserRefProperty},
                                      {"input_route", {{"type", "string"}}},
                                      {"leave", {{"type", "boolean"}}}},
                                     Json::array({"ref"})),
                   false,
                   [&browsers](const Json& arguments) { return browsers.click(arguments); }});
    table.add(Tool{
        "browser_held_requests",
        "Lists the requests held for carrying card details typed in this run; with "
        "\"send\" true sends them, with \"send\" false refuses them.",
        browserToolSchema({{"target_id", kBrowserTabProperty},
                           {"tab_id", kBrowserTabProperty},
                           {"send", {{"type", "boolean"}}}},
                          Json::array()),
        false, [&browsers](const Json& arguments) { return browsers.heldRequests(arguments); }});
    table.add(Tool{"browser_type",
                   "Focuses the element and types the text as keystrokes (a line feed presses "
                   "Enter, a tab presses Tab); with \"replace\" the element is cleared first.",
                   browserToolSchema({{"target_id", kBrowserTabProperty},
                                      {"tab_id", kBrowserTabProperty},
                                      {"ref", kBrowserRefProperty},
                                      {"text", {{"type", "string"}}},
                                      {"mode", {{"type", "string"}}},
                                      {"replace", {{"type", "boolean"}}}},
                                     Json::array({"ref", "text"})),
                   false, [&browsers](const Json& arguments) { return browsers.type(arguments); }});
    table.add(Tool{
        "browser_back",
        "Goes back one page in the tab's history and waits for it to load, 30 seconds "
        "at most. A tab whose page stopped answering is closed and the earlier page "
        "opened in a new tab, whose id the reply gives (\"tab_id\").",
        browserToolSchema({{"target_id", kBrowserTabProperty}, {"tab_id", kBrowserTabProperty}},
                          Json::array()),
        false, [&browsers](const Json& arguments) { return browsers.back(arguments); }});
    table.add(Tool{"browser_downloads",
                   "Downloads are refused (and the next snapshot says so) unless allowed: with "
                   "\"allow\" true one is saved into \"folder\" until allowed false again, the "
                   "file of the link \"ref\" names when given, else the first to begin; every "
                   "other is refused.",
                   browserToolSchema({{"target_id", kBrowserTabProperty},
                                      {"tab_id", kBrowserTabProperty},
                                      {"allow", {{"type", "boolean"}}},
                                      {"folder", {{"type", "string"}}},
                                      {"ref", {{"type", "string"}}}},
                                     Json::array({"allow"})),
                   false,
                   [&browsers](const Json& arguments) { return browsers.downloads(arguments); }});
    table.add(Tool{"browser_pointer",
                   "Scrolls the page with a mouse wheel at x, y (\"action\": \"scroll\", "
                   "\"delta_y\").",
                   browserToolSchema({{"target_id", kBrowserTabProperty},
                                      {"tab_id", kBrowserTabProperty},
                                      {"action", {{"type", "string"}}},
                                      {"x", {{"type", "number"}}},
                                      {"y", {{"type", "number"}}},
                                      {"delta_x", {{"type", "number"}}},
                                      {"delta_y", {{"type", "number"}}}},
                                     Json::array({"action", "delta_y"})),
                   false,
                   [&browsers](const Json& arguments) { return browsers.pointer(arguments); }});
}

}  // namespace tovin::driver
