// Clicking and typing on an element: through accessibility first, with the pointer and keys only
// where accessibility has no way, and every pointer click and typing checked afterwards.

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "A11yReader.h"
#include "AppTools.h"
#include "AppToolsParts.h"
#include "DesktopWindows.h"
#include "McpServer.h"

namespace tovin::driver {

namespace {

// How long a click or typing is given to show in the app.
constexpr auto kClickSettle = std::chrono::milliseconds(1500);

std::string clickQuoted(const std::string& label) {
    return "“" + label + "”";
}

// What a person would call the element: its name, else its role.
std::string clickLabel(A11yReader& reader, const A11yRef& element) {
    std::string label = reader.name(element);
    if (label.empty()) {
        const auto nodes = reader.read({element});
        label = nodes.empty() || nodes.front().role.empty() ? "the element" : nodes.front().role;
    }
    return label;
}

// Runs the change reports the app has sent so far.
void clickPumpReports() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// What can show that a click or typing reached the element or its window.
struct ClickSnapshot {
    std::optional<std::uint64_t> states;
    std::string name;
    std::optional<std::string> text;
    std::uint64_t reports = 0;
};

ClickSnapshot clickSnapshot(AccessibleApps::State& state, const A11yRef& element) {
    clickPumpReports();
    ClickSnapshot snapshot;
    snapshot.states = state.reader.states(element);
    snapshot.name = state.reader.name(element);
    snapshot.text = state.reader.text(element);
    snapshot.reports = state.reports[element.bus];
    return snapshot;
}

// Whether the element's state, name or text moved, or its app reported any change (the focus
// moving, the window changing), within the settle time.
bool clickSeen(AccessibleApps::State& state, const A11yRef& element, const ClickSnapshot& before) {
    const auto until = std::chrono::steady_clock::now() + kClickSettle;
    while (true) {
        clickPumpReports();
        if (state.reports[element.bus] != before.reports) {
            return true;
        }
        const auto states = state.reader.states(element);
        if (!states) {
            return true;  // it went away: its window closed or changed
        }
        if (*states != before.states || state.reader.name(element) != before.name ||
            state.reader.text(element) != before.text) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether `object` is `element` or lies inside it.
bool clickWithin(A11yReader& reader, A11yRef object, const A11yRef& element) {
    for (int depth = 0; depth < 64; ++depth) {
        if (object == element) {
            return true;
        }
        const auto parent = reader.parent(object);
        if (!parent) {
            return false;
        }
        object = *parent;
    }
    return false;
}

// The element's place for the pointer, or the sentence of why it has none on the screen.
PointerTarget clickTarget(A11yReader& reader, const A11yRef& frame, const A11yRef& element,
                          const std::string& label) {
    reader.scrollTo(element);  // where the toolkit can; GTK 4 can't
    PointerTarget target;
    target.label = label;
    const auto box = reader.extents(element, A11yCoords::window);
    if (!box || box->width <= 0 || box->height <= 0) {
        throw ToolFailure(clickQuoted(label) +
                          " has no place on the screen and no press of its own, so Tovin "
                          "didn’t click it.");
    }
    target.windowBox = *box;
    target.screenBox = reader.extents(element, A11yCoords::screen);
    target.frameBox = reader.extents(frame, A11yCoords::window).value_or(A11yExtents{});
    // A part scrolled out of a list or pane is still laid out, outside what its container shows.
    const int x = box->x + box->width / 2, y = box->y + box->height / 2;
    std::optional<A11yRef> above = reader.parent(element);
    for (int depth = 0; above && !(*above == frame) && depth < 64; ++depth) {
        if (const auto shown = reader.extents(*above, A11yCoords::window);
            shown && shown->width > 0 && shown->height > 0 &&
            (x < shown->x || y < shown->y || x >= shown->x + shown->width ||
             y >= shown->y + shown->height)) {
            throw ToolFailure(clickQuoted(label) +
                              " lies outside the part of its window on the screen (scrolled away "
                              "or hidden), so Tovin didn’t click it. Scroll to it first.");
        }
        above = reader.parent(*above);
    }
    return target;
}

// A pointer click at the element's place, checked before the press and after it.
std::string clickWithPointer(AccessibleApps::State& state, DesktopWindows& windows,
                             const WindowInfo& window, const A11yRef& frame,
                             const A11yRef& element) {
    A11yReader& reader = state.reader;
    const std::string label = clickLabel(reader, element);
    const PointerTarget target = clickTarget(reader, frame, element, label);
    const int x = target.windowBox.x + target.windowBox.width / 2;
    const int y = target.windowBox.y + target.windowBox.height / 2;
    // What the toolkit shows at the point before the pointer moves: another element there covers
    // this one. A toolkit that answers nothing here gives no check.
    const auto shownBefore = reader.objectAt(frame, x, y, A11yCoords::window);
    if (shownBefore && !clickWithin(reader, *shownBefore, element)) {
        throw ToolFailure(clickQuoted(label) + " is covered by " +
                          clickQuoted(clickLabel(reader, *shownBefore)) +
                          " at its place, so Tovin didn’t click it.");
    }
    ClickSnapshot before;
    windows.pointerClick(window, target, [&] {
        // With the pointer over the point, just before the press: the element must still be what
        // the toolkit shows there (a list that moved under the arriving pointer shows another).
        auto shown = reader.objectAt(frame, x, y, A11yCoords::window);
        if (shownBefore && !shown) {
            // GTK 4 leaves an element it has just added out of its answer until the element's
            // siblings are read once.
            if (const auto parent = reader.parent(element)) {
                reader.read({*parent});
            }
            shown = reader.objectAt(frame, x, y, A11yCoords::window);
        }
        if (shownBefore && (!shown || !clickWithin(reader, *shown, element))) {
            const std::string other = shown ? clickLabel(reader, *shown) : "";
            throw ToolFailure(
                clickQuoted(label) + " isn’t what the window shows at its place now" +
                (other.empty() ? std::string() : " (" + clickQuoted(other) + " is there)") +
                ", so Tovin didn’t click it. Look at the app again.");
        }
        before = clickSnapshot(state, element);
    });
    if (!clickSeen(state, element, before)) {
        throw ToolFailure("Tovin clicked " + clickQuoted(label) +
                          " with the pointer, but nothing changed in the app: the click may have "
                          "missed it.");
    }
    return "Clicked " + clickQuoted(label) + " with the pointer.";
}

}  // namespace

std::string appsClick(AccessibleApps::State& state, DesktopWindows& windows,
                      const WindowInfo& window, const A11yRef& frame, const A11yRef& element) {
    A11yReader& reader = state.reader;
    if (const auto press = appsPressAction(reader.actionNames(element))) {
        if (reader.doAction(element, *press)) {
            return "Pressed.";
        }
    }
    return clickWithPointer(state, windows, window, frame, element);
}

std::string appsType(AccessibleApps::State& state, DesktopWindows& windows,
                     const WindowInfo& window, const A11yRef& frame, const A11yRef& element,
                     const std::string& text) {
    if (text.empty()) {
        return "Typed.";
    }
    A11yReader& reader = state.reader;
    const auto before = reader.text(element);
    const auto took = [&] {
        const auto after = reader.text(element);
        // A field that can't be read back is taken at its toolkit's word.
        return !after || (*after != before && after->find(text) != std::string::npos);
    };
    const bool focused = reader.grabFocus(element);
    if (reader.insertText(element, text)) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (took()) {
                return "Typed.";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // As keys: they go where the window's focus is, so the field takes it first, with a click
    // where the toolkit can't give it (GTK 4).
    constexpr std::uint64_t kFocused = std::uint64_t{1} << ATSPI_STATE_FOCUSED;
    const auto states = reader.states(element);
    if (!focused && !(states && (*states & kFocused) != 0)) {
        clickWithPointer(state, windows, window, frame, element);
    }
    windows.typeText(window, text);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (took()) {
            return "Typed.";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw ToolFailure("The typing didn’t reach " + clickQuoted(clickLabel(reader, element)) +
                      ": its text is not what was typed.");
}

}  // namespace tovin::driver
