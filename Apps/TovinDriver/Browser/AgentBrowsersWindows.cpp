// The browsers' windows as the browsers know them (DevTools' Browser domain), so that a browser
// is found, bound and placed alike on X11, on XWayland and on a native Wayland session, where no
// X11 window list shows it.
#include <algorithm>
#include <limits>

#include "Browser/AgentBrowsers.h"
#include "Browser/WindowPlacement.h"
#include "TovinComputer/Browser/BrowserPlatform.h"
#include "TovinComputer/Browser/DevToolsConnection.h"

namespace tovin::driver {

std::vector<AgentBrowsers::ShownWindow> AgentBrowsers::windowsOf(Browser& browser) {
    std::vector<ShownWindow> shown;
    for (const auto& info : pageTargets(browser)) {
        nlohmann::json reply;
        try {
            reply = command(browser, "Browser.getWindowForTarget",
                            {{"targetId", info.value("targetId", "")}});
        } catch (const DevToolsFailure&) {
            continue;  // a tab that closed meanwhile
        }
        const auto id = reply.find("windowId");
        if (id == reply.end() || !id->is_number_integer()) {
            continue;
        }
        const std::string title = info.value("title", "");
        const auto same = std::find_if(shown.begin(), shown.end(), [&](const ShownWindow& window) {
            return window.id == id->get<std::int64_t>();
        });
        if (same != shown.end()) {
            if (same->title.empty()) {
                same->title = title;
            }
            continue;
        }
        const nlohmann::json bounds = reply.value("bounds", nlohmann::json::object());
        const auto number = [&](const char* key) {
            const auto value = bounds.find(key);
            return value != bounds.end() && value->is_number_integer() ? value->get<int>() : 0;
        };
        shown.push_back({id->get<std::int64_t>(), title, number("left"), number("top"),
                         number("width"), number("height")});
    }
    return shown;
}

void AgentBrowsers::moveWindow(Browser& browser, const ScreenRect& bounds) {
    const std::vector<ShownWindow> shown = windowsOf(browser);
    if (shown.empty()) {
        return;
    }
    try {
        // A maximised window keeps its size whatever it is asked: it is made normal first.
        command(browser, "Browser.setWindowBounds",
                {{"windowId", shown.front().id}, {"bounds", {{"windowState", "normal"}}}});
        command(browser, "Browser.setWindowBounds",
                {{"windowId", shown.front().id},
                 {"bounds",
                  {{"left", bounds.x},
                   {"top", bounds.y},
                   {"width", bounds.width},
                   {"height", bounds.height}}}});
    } catch (const DevToolsFailure&) {
        // A window that will not move is where the person can move it.
    }
}

void AgentBrowsers::openWindow(Browser& browser, const ScreenRect* bounds) {
    nlohmann::json params{{"url", "about:blank"}, {"newWindow", true}, {"focus", false}};
    if (bounds != nullptr) {
        params["left"] = bounds->x;
        params["top"] = bounds->y;
        params["width"] = bounds->width;
        params["height"] = bounds->height;
    }
    try {
        command(browser, "Target.createTarget", params);
    } catch (const DevToolsFailure& failure) {
        throw ToolFailure(std::string("The browser didn’t open a window: ") + failure.what());
    }
}

void AgentBrowsers::placeWindow(Browser& browser) {
    if (browser.placed) {
        return;
    }
    browser.placed = true;
    // The app starts the person's browser without a window, as the driver starts its own; a
    // browser that has one already (started some other way) is moved instead.
    const bool windowless = pageTargets(browser).empty();
    const std::optional<BrowserPlacement> placement =
        browserOnWayland() ? std::nullopt : placeBrowserFor(desktop_, app_);
    if (windowless) {
        openWindow(browser, placement ? &placement->bounds : nullptr);
    } else if (placement) {
        moveWindow(browser, placement->bounds);
    }
    if (placement && placement->behind) {
        keepInFront(desktop_, app_, browser.pid);
    }
}

namespace {

pid_t windowsPid(const nlohmann::json& arguments) {
    const auto given = arguments.find("pid");
    if (given == arguments.end() || !given->is_number_integer() ||
        given->get<std::int64_t>() <= 0 ||
        given->get<std::int64_t>() > std::numeric_limits<pid_t>::max()) {
        throw ToolFailure("The argument \"pid\" must be a positive whole number.");
    }
    return static_cast<pid_t>(given->get<std::int64_t>());
}

}  // namespace

ToolResult AgentBrowsers::windowState(const nlohmann::json& arguments) {
    const pid_t pid = windowsPid(arguments);
    const auto state = arguments.find("state");
    if (state == arguments.end() || !state->is_string() ||
        (*state != "minimized" && *state != "normal")) {
        throw ToolFailure("The argument \"state\" must be \"minimized\" or \"normal\".");
    }
    Browser& browser = adopt(pid);
    for (const ShownWindow& window : windowsOf(browser)) {
        try {
            // Shown again means restored from the dock: a window that is up keeps its size (a
            // maximised one stays so) and only goes behind Tovin's.
            if (*state == "normal" &&
                command(browser, "Browser.getWindowBounds", {{"windowId", window.id}})
                        .value("bounds", nlohmann::json::object())
                        .value("windowState", "") != "minimized") {
                continue;
            }
            command(browser, "Browser.setWindowBounds",
                    {{"windowId", window.id}, {"bounds", {{"windowState", *state}}}});
        } catch (const DevToolsFailure&) {
            // A window that closed meanwhile, or one the desktop keeps as it is.
        }
    }
    // Shown again, it may come up in front: Tovin's window goes back over it.
    if (*state == "normal" && !browserOnWayland()) {
        keepInFront(desktop_, app_, pid);
    }
    ToolResult result;
    result.texts = {"Browser " + std::to_string(pid) + ": " + state->get<std::string>() + "."};
    return result;
}

ToolResult AgentBrowsers::windows(const nlohmann::json& arguments) {
    const pid_t pid = windowsPid(arguments);
    Browser& browser = adopt(pid);
    // A browser started without a window stays up when the person closes its last one: it gets
    // a new one, opened as its first was.
    if (browser.placed && pageTargets(browser).empty()) {
        browser.placed = false;
        placeWindow(browser);
    }
    const bool placed = !browserOnWayland();
    nlohmann::json listed = nlohmann::json::array();
    for (const ShownWindow& window : windowsOf(browser)) {
        nlohmann::json bounds{{"width", window.width}, {"height", window.height}};
        // On Wayland a window's place is the compositor's alone: the browser's own idea of it
        // is no place at all.
        if (placed) {
            bounds["x"] = window.x;
            bounds["y"] = window.y;
        }
        listed.push_back({{"pid", pid},
                          {"window_id", window.id},
                          {"title", window.title},
                          {"bounds", std::move(bounds)}});
    }
    ToolResult result;
    result.texts = {"Browser " + std::to_string(pid) + ": " + std::to_string(listed.size()) +
                    (listed.size() == 1 ? " window." : " windows.")};
    result.structured = {{"windows", std::move(listed)}};
    return result;
}

}  // namespace tovin::driver
