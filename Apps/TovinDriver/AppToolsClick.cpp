// Clicking and typing on an element: through accessibility first, with the pointer and keys only
// where accessibility has no way, and every pointer click and typing checked afterwards.

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "AppToolsParts.h"
#include "DesktopWindows.h"
#include "McpServer.h"

namespace tovin::driver {

namespace {

// How long a click or typing is given to show in the app.
constexpr auto kClickSettle = std::chrono::milliseconds(1500);
// How long a button may stay held down after its press before the press returns anyway.
constexpr auto kPressShows = std::chrono::milliseconds(400);
// How long a page tab is given to show its page once pressed.
constexpr auto kTabShows = std::chrono::seconds(1);

std::string clickQuoted(const std::string& label) {
    return "“" + label + "”";
}

// What a person would call the element: its name, else the one label inside it (GTK 4's list
// items and buttons), else its role.
std::string clickLabel(A11yReader& reader, const A11yRef& element) {
    const auto nodes = reader.read({element});
    if (nodes.empty()) {
        return "the element";
    }
    std::string label = elementName(nodes.front().name, nodes.front().text, true);
    std::vector<A11yRef> inner = nodes.front().children;
    for (int depth = 0; label.empty() && depth < 4 && !inner.empty(); ++depth) {
        std::vector<A11yRef> deeper;
        for (const A11yNode& part : reader.read(inner)) {
            if (label.empty() && part.role == "label" && !part.name.empty()) {
                label = part.name;
            }
            deeper.insert(deeper.end(), part.children.begin(), part.children.end());
        }
        inner = std::move(deeper);
    }
    // A field without a name goes by the caption on its left, as the look names it.
    const std::string& role = nodes.front().role;
    const auto box = label.empty() && (appsIsField(role) || role == "combo box") ? nodes.front().box
                                                                                 : std::nullopt;
    const auto parent = box ? reader.parent(element) : std::nullopt;
    const auto around = parent ? reader.read({*parent}) : std::vector<A11yNode>{};
    std::vector<std::string> names;
    std::vector<A11yExtents> boxes;
    for (const A11yNode& caption :
         around.empty() ? std::vector<A11yNode>{} : reader.read(around.front().children)) {
        if (caption.role == "label" && !caption.name.empty() && caption.box) {
            names.push_back(caption.name);
            boxes.push_back(*caption.box);
        }
    }
    if (const auto nearest = box ? appsCaptionOnTheLeft(*box, boxes) : std::nullopt) {
        label = names[*nearest];
    }
    if (label.empty()) {
        label = nodes.front().role.empty() ? "the element" : nodes.front().role;
    }
    return label;
}

// Runs the change reports the app has sent so far.
void clickPumpReports() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

constexpr std::uint64_t clickBit(AtspiStateType state) {
    return std::uint64_t{1} << static_cast<unsigned>(state);
}

// The states that move whatever a click does (the focus, a window coming forward, the pointer
// resting on it), and so show nothing done.
constexpr std::uint64_t kClickPassingStates =
    clickBit(ATSPI_STATE_FOCUSED) | clickBit(ATSPI_STATE_ACTIVE) | clickBit(ATSPI_STATE_ARMED) |
    clickBit(ATSPI_STATE_SHOWING) | clickBit(ATSPI_STATE_VISIBLE);
constexpr std::uint64_t kClickOn = clickBit(ATSPI_STATE_CHECKED) | clickBit(ATSPI_STATE_PRESSED);

bool clickIsToggle(const std::string& role) {
    return role == "check box" || role == "radio button" || role == "toggle button" ||
           role == "check menu item" || role == "radio menu item" || role == "switch";
}

// What can show that a click or typing reached the element or its window.
struct ClickSnapshot {
    std::string role;
    std::optional<std::uint64_t> states;
    std::string name;
    std::optional<std::string> text;
    std::optional<double> value;
    std::uint64_t changes = 0;
    std::vector<A11yRef> windows;  // the app's top-level objects
};

std::vector<A11yRef> clickWindows(A11yReader& reader, const A11yRef& element) {
    const auto roots = reader.read({A11yReader::root(element.bus)});
    return roots.empty() ? std::vector<A11yRef>{} : roots.front().children;
}

ClickSnapshot clickSnapshot(AccessibleApps::State& state, const A11yRef& element) {
    clickPumpReports();
    ClickSnapshot snapshot;
    const auto nodes = state.reader.read({element});
    snapshot.role = nodes.empty() ? "" : nodes.front().role;
    snapshot.states = state.reader.states(element);
    snapshot.name = state.reader.name(element);
    snapshot.text = state.reader.text(element);
    snapshot.value = state.reader.currentValue(element);
    snapshot.changes = state.changes[element.bus];
    snapshot.windows = clickWindows(state.reader, element);
    return snapshot;
}

// Whether the click did what it is for, within the settle time: a check box, radio button,
// switch or toggle must have changed its checked state; anything else must show a change of its
// own (its states, name, text or value), in its app's windows (a dialog or window opened or
// closed), or in what its app reports (a page changed, a list filled). The focus moving or the
// window coming forward shows nothing done.
bool clickSeen(AccessibleApps::State& state, const A11yRef& element, const ClickSnapshot& before) {
    const auto until = std::chrono::steady_clock::now() + kClickSettle;
    const bool toggle = clickIsToggle(before.role);
    while (true) {
        clickPumpReports();
        const auto states = state.reader.states(element);
        if (!states) {
            return true;  // it went away: its window closed or changed
        }
        const std::uint64_t was = before.states.value_or(0);
        if (toggle) {
            if ((*states & kClickOn) != (was & kClickOn)) {
                return true;
            }
        } else {
            if (state.changes[element.bus] != before.changes ||
                (*states & ~kClickPassingStates) != (was & ~kClickPassingStates) ||
                state.reader.name(element) != before.name ||
                state.reader.text(element) != before.text ||
                state.reader.currentValue(element) != before.value ||
                clickWindows(state.reader, element) != before.windows) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The sentence for a click that did not take.
std::string clickNotSeen(const ClickSnapshot& before, const std::string& label, bool pointer) {
    if (clickIsToggle(before.role)) {
        const bool on = (before.states.value_or(0) & kClickOn) != 0;
        const std::string stillIs = before.role == "toggle button"
                                        ? (on ? "still pressed" : "still not pressed")
                                        : (on ? "still checked" : "still unchecked");
        return "Tovin clicked " + clickQuoted(label) + ", but it is " + stillIs +
               ": the click didn’t take.";
    }
    if (pointer) {
        return "Tovin clicked " + clickQuoted(label) +
               " with the pointer, but nothing changed in the app: the click may have missed "
               "it.";
    }
    return "Tovin pressed " + clickQuoted(label) + ", but nothing changed in the app.";
}

// Whether the element is disabled: it lacks the marks of what can be used that its toolkit gives
// the element it sits in.
bool clickDisabled(A11yReader& reader, const A11yRef& element) {
    constexpr std::uint64_t kUsable =
        clickBit(ATSPI_STATE_SENSITIVE) | clickBit(ATSPI_STATE_ENABLED);
    const auto states = reader.states(element);
    if (!states || (*states & kUsable) != 0) {
        return false;
    }
    const auto parent = reader.parent(element);
    const auto around = parent ? reader.states(*parent) : std::nullopt;
    return around && (*around & kUsable) != 0;
}

bool clickReadOnly(A11yReader& reader, const A11yRef& element) {
    const auto states = reader.states(element);
    if (!states) {
        return false;
    }
    if ((*states & clickBit(ATSPI_STATE_READ_ONLY)) != 0) {
        return true;
    }
    const auto nodes = reader.read({element});
    const std::string role = nodes.empty() ? "" : nodes.front().role;
    return (role == "text" || role == "entry" || role == "spin button") &&
           (*states & clickBit(ATSPI_STATE_EDITABLE)) == 0;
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

// The innermost object the toolkit shows at a point of the window, or none when it answers
// nothing there. GTK 3 answers one level down at a time: its containers are asked again.
std::optional<A11yRef> clickShownAt(A11yReader& reader, const A11yRef& frame, int x, int y) {
    std::optional<A11yRef> shown = reader.objectAt(frame, x, y, A11yCoords::window);
    for (int depth = 0; shown && depth < 32; ++depth) {
        const auto inner = reader.objectAt(*shown, x, y, A11yCoords::window);
        if (!inner || *inner == *shown) {
            break;
        }
        shown = inner;
    }
    return shown;
}

// What the toolkit shows at the element's point, when it answers finer than a container of the
// element: a toolkit that stops at the window or a pane around the element (LibreOffice's menu
// bar) tells nothing of what covers it.
std::optional<A11yRef> clickShownOver(A11yReader& reader, const A11yRef& frame,
                                      const A11yRef& element, int x, int y) {
    const auto shown = clickShownAt(reader, frame, x, y);
    if (shown && !(*shown == element) && clickWithin(reader, element, *shown)) {
        return std::nullopt;
    }
    return shown;
}

// Whether a box lies where a window can be: GTK 3 on X11 gives what a scrolled viewport holds
// past 16-bit offsets (and the viewport itself then) places no window has.
bool clickPlaceable(const A11yExtents& box) {
    constexpr int kFar = 32767;
    return box.x >= -kFar && box.x <= kFar && box.y >= -kFar && box.y <= kFar;
}

// The scroll pane or viewport around the element that leaves its centre (`box`, in window
// coordinates) out of what it shows. A part scrolled out of a list or pane is still laid out,
// outside what its scrolled container shows. Other containers don't clip: a drop-down's options
// show in a popover of their own, outside the drop-down's box.
std::optional<A11yRef> clickHiddenBy(A11yReader& reader, const A11yRef& frame,
                                     const A11yRef& element, const A11yExtents& box) {
    const int x = box.x + box.width / 2, y = box.y + box.height / 2;
    std::optional<A11yRef> above = reader.parent(element);
    for (int depth = 0; above && !(*above == frame) && depth < 64; ++depth) {
        const auto aboveNode = reader.read({*above});
        const std::string aboveRole = aboveNode.empty() ? "" : aboveNode.front().role;
        if (aboveRole == "scroll pane" || aboveRole == "viewport") {
            // A container placed where no window can be tells nothing of what it shows.
            if (const auto shown = reader.extents(*above, A11yCoords::window);
                shown && shown->width > 0 && shown->height > 0 && clickPlaceable(*shown) &&
                (x < shown->x || y < shown->y || x >= shown->x + shown->width ||
                 y >= shown->y + shown->height)) {
                return above;
            }
        }
        above = reader.parent(*above);
    }
    return std::nullopt;
}

// Whether what the toolkit shows at the element's point is the element's own content listed apart
// from it: LibreOffice answers a hit test on a sheet's cell with the cell's text, an object of
// the same name outside the cell's children, lying within the cell.
bool clickOwnContent(A11yReader& reader, const A11yRef& shown, const A11yRef& element,
                     const A11yExtents& box) {
    const std::string name = reader.name(element);
    if (name.empty() || reader.name(shown) != name) {
        return false;
    }
    const auto inner = reader.extents(shown, A11yCoords::window);
    return inner && inner->x >= box.x && inner->y >= box.y &&
           inner->x + inner->width <= box.x + box.width &&
           inner->y + inner->height <= box.y + box.height;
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
    if (clickHiddenBy(reader, frame, element, *box)) {
        throw ToolFailure(clickQuoted(label) +
                          " lies outside the part of its window on the screen (scrolled away "
                          "or hidden), so Tovin didn’t click it. Scroll to it first "
                          "(scroll_in_app).");
    }
    return target;
}

// A pointer click at the element's place, checked before the press and after it: done when it
// did what clicking the element is for, or, `toFocus`, when the element holds the focus.
std::string clickWithPointer(AccessibleApps::State& state, DesktopWindows& windows,
                             const WindowInfo& window, const A11yRef& frame, const A11yRef& element,
                             bool toFocus = false) {
    A11yReader& reader = state.reader;
    const std::string label = clickLabel(reader, element);
    const PointerTarget target = clickTarget(reader, frame, element, label);
    const int x = target.windowBox.x + target.windowBox.width / 2;
    const int y = target.windowBox.y + target.windowBox.height / 2;
    // What the toolkit shows at the point before the pointer moves: another element there covers
    // this one. A toolkit that answers nothing here gives no check.
    const auto shownBefore = clickShownOver(reader, frame, element, x, y);
    if (shownBefore && !clickWithin(reader, *shownBefore, element) &&
        !clickOwnContent(reader, *shownBefore, element, target.windowBox)) {
        throw ToolFailure(clickQuoted(label) + " is covered by " +
                          clickQuoted(clickLabel(reader, *shownBefore)) +
                          " at its place, so Tovin didn’t click it.");
    }
    ClickSnapshot before;
    const auto press = [&] {
        windows.pointerClick(window, target, [&] {
            // With the pointer over the point, just before the press: the element must still be
            // what the toolkit shows there (a list that moved under the arriving pointer shows
            // another).
            auto shown = clickShownAt(reader, frame, x, y);
            if (shownBefore && !shown) {
                // GTK 4 leaves an element it has just added out of its answer until the element's
                // siblings are read once.
                if (const auto parent = reader.parent(element)) {
                    reader.read({*parent});
                }
                shown = clickShownAt(reader, frame, x, y);
            }
            if (shownBefore &&
                (!shown || (!clickWithin(reader, *shown, element) &&
                            !clickOwnContent(reader, *shown, element, target.windowBox)))) {
                const std::string other = shown ? clickLabel(reader, *shown) : "";
                throw ToolFailure(
                    clickQuoted(label) + " isn’t what the window shows at its place now" +
                    (other.empty() ? std::string() : " (" + clickQuoted(other) + " is there)") +
                    ", so Tovin didn’t click it. Look at the app again.");
            }
            before = clickSnapshot(state, element);
        });
    };
    press();
    if (toFocus) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (const auto states = reader.states(element);
                states && (*states & clickBit(ATSPI_STATE_FOCUSED)) != 0) {
                return "Clicked " + clickQuoted(label) + " with the pointer.";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // GTK 4 marks the focus only in the window it calls active, which a compositor may not
        // say of a window it gave the keyboard to: a window not marked active can't tell.
        if (const auto window = reader.states(frame);
            window && (*window & clickBit(ATSPI_STATE_ACTIVE)) == 0) {
            return "Clicked " + clickQuoted(label) + " with the pointer.";
        }
        throw ToolFailure("Tovin clicked " + clickQuoted(label) +
                          " with the pointer to type into it, but it didn’t take the focus.");
    }
    if (!clickSeen(state, element, before)) {
        // Mutter passes on a press it took late, or not at all, when the machine is loaded: one
        // more press where the element still shows no change, checked again the same way.
        const bool throughMutter =
            windows.nativeWay() == NativeWay::mutter && windows.isNative(window.windowId);
        if (!throughMutter) {
            throw ToolFailure(clickNotSeen(before, label, true));
        }
        // A press taken late shows late: give it a second wait before pressing again, so a press
        // mutter did pass on is not doubled (a toggle set back, a form sent twice).
        if (clickSeen(state, element, before)) {
            return "Clicked " + clickQuoted(label) + " with the pointer.";
        }
        press();
        if (!clickSeen(state, element, before)) {
            throw ToolFailure(clickNotSeen(before, label, true));
        }
    }
    return "Clicked " + clickQuoted(label) + " with the pointer.";
}

// The button inside a drop-down that opens it (GTK 4's drop-down has no action of its own).
std::optional<A11yRef> clickOpener(A11yReader& reader, const A11yRef& dropDown) {
    std::vector<A11yRef> level{dropDown};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<A11yRef> next;
        for (const A11yNode& node : reader.read(level)) {
            if (depth > 0 && (node.role == "push button" || node.role == "toggle button") &&
                appsPressAction(node.actions)) {
                return node.ref;
            }
            if (node.role != "list" && node.role != "menu" && node.role != "window") {
                next.insert(next.end(), node.children.begin(), node.children.end());
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

// The options a drop-down shows while it is open, by what they say.
std::vector<std::pair<A11yRef, std::string>> clickOptions(A11yReader& reader,
                                                          const A11yRef& dropDown) {
    std::vector<std::pair<A11yRef, std::string>> options;
    std::vector<A11yRef> level{dropDown};
    for (int depth = 0; depth < 10 && !level.empty() && options.size() < 200; ++depth) {
        std::vector<A11yRef> next;
        for (const A11yNode& node : reader.read(level)) {
            if (node.role == "list item" || node.role == "menu item" ||
                node.role == "check menu item" || node.role == "radio menu item") {
                std::string said = elementName(node.name, node.text, true);
                if (said.empty()) {
                    // GTK 4's list item says nothing itself: its label inside does.
                    std::vector<A11yRef> inner = node.children;
                    for (int hop = 0; hop < 4 && said.empty() && !inner.empty(); ++hop) {
                        std::vector<A11yRef> deeper;
                        for (const A11yNode& part : reader.read(inner)) {
                            if (said.empty() && part.role == "label" && !part.name.empty()) {
                                said = part.name;
                            }
                            deeper.insert(deeper.end(), part.children.begin(), part.children.end());
                        }
                        inner = std::move(deeper);
                    }
                }
                options.emplace_back(node.ref, said);
                continue;
            }
            next.insert(next.end(), node.children.begin(), node.children.end());
        }
        level = std::move(next);
    }
    return options;
}

// What a drop-down shows as chosen: its text, else its first label outside its open list.
std::string clickShownChoice(A11yReader& reader, const A11yRef& dropDown) {
    if (const auto text = reader.text(dropDown); text && !text->empty()) {
        return *text;
    }
    // A drop-down that is a row (libadwaita's) shows its own title among its parts, and its
    // chosen option in a list of one.
    const std::string title = reader.name(dropDown);
    std::optional<A11yRef> list;
    std::vector<A11yRef> level{dropDown};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<A11yRef> next;
        for (const A11yNode& node : reader.read(level)) {
            if (depth > 0 && node.role == "label" && !node.name.empty() && node.name != title &&
                !(node.box && (node.box->width <= 0 || node.box->height <= 0))) {
                return node.name;
            }
            if (depth > 0 && node.role == "list" && !list) {
                list = node.ref;
            }
            // Not into its open list of options (GTK 4 puts it in a popover inside it).
            const bool options = node.role == "list" || node.role == "menu" ||
                                 node.role == "window" || node.name == "GtkPopover";
            if (!options) {
                next.insert(next.end(), node.children.begin(), node.children.end());
            }
        }
        level = std::move(next);
    }
    if (list) {
        if (const auto shown = clickOptions(reader, *list); shown.size() == 1) {
            return shown.front().second;
        }
    }
    return title;
}

// Whether another page tab beside `tab` is marked as the one shown: a toolkit that marks the
// shown tab so must mark `tab` once its page shows.
bool clickTabsMarkTheShown(A11yReader& reader, const A11yRef& tab) {
    const auto list = reader.parent(tab);
    if (!list) {
        return false;
    }
    const auto read = reader.read({*list});
    if (read.empty()) {
        return false;
    }
    for (const A11yNode& sibling : reader.read(read.front().children)) {
        if (!(sibling.ref == tab) && sibling.role == "page tab" && sibling.states &&
            (*sibling.states & clickBit(ATSPI_STATE_SELECTED)) != 0) {
            return true;
        }
    }
    return false;
}

// The text's lines, as a person's Return ends each.
std::vector<std::string> clickLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else if (c != '\r') {
            lines.back() += c;
        }
    }
    return lines;
}

// `text` with its characters [start, end) replaced by `put` (offsets in characters, as
// accessibility counts them).
std::string clickSpliced(const std::string& text, int start, int end, const std::string& put) {
    const auto length = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    const auto from =
        static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), start) - text.c_str());
    const auto to =
        static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), end) - text.c_str());
    return text.substr(0, from) + put + text.substr(to);
}

std::string clickParagraphsQuoted(const std::vector<std::string>& paragraphs) {
    std::string said;
    for (const std::string& paragraph : paragraphs) {
        said += (said.empty() ? "" : ", ") +
                clickQuoted(paragraph.size() > 200 ? paragraph.substr(0, 200) + "…" : paragraph);
    }
    return said.empty() ? "nothing" : said;
}

// The sentence for a document whose changed paragraphs are not the ones typed.
std::string clickParagraphsNotAsTyped(const std::string& label,
                                      const std::vector<std::string>& read,
                                      const std::vector<std::string>& typed) {
    return "The typing didn’t reach " + clickQuoted(label) +
           " as typed: its changed paragraphs read " + clickParagraphsQuoted(read) + ", not " +
           clickParagraphsQuoted(typed) + ".";
}

// Typing lines into a document that gives each paragraph an object of its own (LibreOffice
// Writer): a line break inside one paragraph's text is no new paragraph there, so each line goes
// into the paragraph that holds the caret, and Return, as a person presses it, starts the next.
// Read back as the document's paragraphs that changed, against the paragraphs the typing makes.
std::string clickTypeParagraphs(AccessibleApps::State& state, DesktopWindows& windows,
                                const WindowInfo& window, const A11yRef& element,
                                const std::string& text, const std::string& label) {
    A11yReader& reader = state.reader;
    const auto document = reader.parent(element);
    const auto parts = [&]() {
        const auto read = document ? reader.read({*document}) : std::vector<A11yNode>{};
        return read.empty() ? std::vector<A11yNode>{} : reader.read(read.front().children);
    };
    const auto paragraphs = [&]() {
        std::vector<std::pair<A11yRef, std::string>> found;
        for (const A11yNode& part : parts()) {
            if (part.role == "paragraph" || part.role == "heading") {
                found.emplace_back(part.ref, reader.text(part.ref).value_or(""));
            }
        }
        return found;
    };
    const auto texts = [](const std::vector<std::pair<A11yRef, std::string>>& found) {
        std::vector<std::string> only;
        for (const auto& [ref, said] : found) {
            only.push_back(said);
        }
        return only;
    };
    const auto before = paragraphs();
    const auto start = std::find_if(before.begin(), before.end(), [&](const auto& paragraph) {
        return paragraph.first == element;
    });
    if (start == before.end()) {
        throw ToolFailure(clickQuoted(label) +
                          " isn’t among its document’s paragraphs, so Tovin didn’t type into it. "
                          "Look at the app again.");
    }
    const std::vector<std::string> lines = clickLines(text);
    // What the typing makes of the paragraph it starts in: split at the caret, the lines between.
    std::vector<std::string> expected = texts(before);
    const auto index = static_cast<std::size_t>(start - before.begin());
    reader.grabFocus(element);
    A11yRef current = element;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<int> at;
        if (lines[i].empty()) {
            at = reader.caretOffset(current);
        } else {
            at = reader.insertText(current, lines[i]);
            if (!at) {
                throw ToolFailure(clickQuoted(label) + " didn’t take the typing" +
                                  (i == 0 ? std::string() : " after its first line") + ".");
            }
            // The caret goes on after what was typed, where a person's typing leaves it.
            reader.setCaretOffset(current,
                                  *at + static_cast<int>(g_utf8_strlen(lines[i].c_str(), -1)));
        }
        if (i == 0) {
            const std::string& first = expected[index];
            const int caret = at.value_or(static_cast<int>(g_utf8_strlen(first.c_str(), -1)));
            const std::string head = clickSpliced(first, caret, INT32_MAX, "");
            const std::string tail = clickSpliced(first, 0, caret, "");
            std::vector<std::string> made(lines);
            made.front() = head + made.front();
            made.back() += tail;
            expected.erase(expected.begin() + static_cast<long>(index));
            expected.insert(expected.begin() + static_cast<long>(index), made.begin(), made.end());
        }
        if (i + 1 == lines.size()) {
            break;
        }
        windows.pressKeys(window, {"return"});
        // The next line goes into the paragraph the Return made, which holds the caret now.
        std::optional<A11yRef> next;
        for (int attempt = 0; attempt < 60 && !next; ++attempt) {
            for (const A11yNode& part : parts()) {
                if (part.role == "paragraph" && !(part.ref == current) &&
                    part.hasState(ATSPI_STATE_FOCUSED)) {
                    next = part.ref;
                }
            }
            if (!next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!next) {
            throw ToolFailure("Tovin typed " + clickQuoted(lines.front()) + " into " +
                              clickQuoted(label) +
                              ", but Return made no new paragraph there, so the rest wasn’t "
                              "typed.");
        }
        current = *next;
    }
    const std::vector<std::string> typed = appsChangedParagraphs(texts(before), expected);
    std::vector<std::string> read;
    for (int attempt = 0; attempt < 20; ++attempt) {
        read = appsChangedParagraphs(texts(before), texts(paragraphs()));
        if (read == typed) {
            return "Typed. Its changed paragraphs read " + clickParagraphsQuoted(read) + ".";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw ToolFailure(clickParagraphsNotAsTyped(label, read, typed));
}

// The row (or cell) of a list or table whose text is `wanted`, found by the names of its
// children, and of the first child inside those that have none (GTK's list rows hold a label):
// a row far down is found without reading every row's subtree.
std::optional<A11yRef> clickFindRow(A11yReader& reader, const A11yRef& list,
                                    const std::string& wanted) {
    const auto read = reader.read({list});
    if (read.empty()) {
        return std::nullopt;
    }
    const std::string key = menuTitleKey(wanted);
    constexpr int kBatch = 500;
    const int count = read.front().childCount;
    for (int first = 0; first < count; first += kBatch) {
        const std::vector<A11yRef> rows =
            reader.childrenAt(list, first, std::min(kBatch, count - first));
        const std::vector<std::string> names = reader.names(rows);
        std::vector<A11yRef> unnamed;
        for (std::size_t i = 0; i < rows.size() && i < names.size(); ++i) {
            if (!names[i].empty() && menuTitleKey(names[i]) == key) {
                return rows[i];
            }
            if (names[i].empty()) {
                unnamed.push_back(rows[i]);
            }
        }
        const auto inner = reader.firstChildren(unnamed);
        std::vector<A11yRef> labels;
        std::vector<std::size_t> of;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i]) {
                labels.push_back(*inner[i]);
                of.push_back(i);
            }
        }
        const std::vector<std::string> said = reader.names(labels);
        for (std::size_t i = 0; i < said.size(); ++i) {
            if (menuTitleKey(said[i]) == key) {
                return unnamed[of[i]];
            }
        }
    }
    return std::nullopt;
}

// Where `target` lies against what `pane` shows along one axis: before it (-1), in it (0), after
// it (1). GTK 3 gives a row scrolled out of its list no place at all: its index against that of
// the row the pane shows at its middle tells instead.
int clickSide(A11yReader& reader, const A11yRef& frame, const A11yExtents& pane,
              const A11yRef& target, bool vertical) {
    if (const auto box = reader.extents(target, A11yCoords::window);
        box && clickPlaceable(*box) && box->width > 0 && box->height > 0) {
        const int centre = vertical ? box->y + box->height / 2 : box->x + box->width / 2;
        const int start = vertical ? pane.y : pane.x;
        const int end = start + (vertical ? pane.height : pane.width);
        return centre < start ? -1 : centre >= end ? 1 : 0;
    }
    const auto list = reader.parent(target);
    auto shown = clickShownAt(reader, frame, pane.x + pane.width / 2, pane.y + pane.height / 2);
    for (int depth = 0; list && shown && depth < 8; ++depth) {
        const auto above = reader.parent(*shown);
        if (above && *above == *list) {
            const int at = reader.indexInParent(*shown), wanted = reader.indexInParent(target);
            return wanted < at ? -1 : wanted > at ? 1 : 0;
        }
        shown = above;
    }
    return 0;  // nothing tells: the search stops
}

// Moves the scroll bars of `pane` (or of the pane around it) until `target` shows in what the pane
// shows: GTK 3 and Qt take a scroll bar's value as set, and the value is found by halving its
// range, whatever unit the bar counts in.
void clickScrollBarsTo(A11yReader& reader, const A11yRef& frame, A11yRef pane,
                       const A11yRef& target) {
    for (int level = 0; level < 3; ++level) {
        const auto paneNode = reader.read({pane});
        if (paneNode.empty()) {
            return;
        }
        bool hadBars = false;
        for (const A11yNode& bar : reader.read(paneNode.front().children)) {
            if (bar.role != "scroll bar" || !bar.has("org.a11y.atspi.Value")) {
                continue;
            }
            const auto range = reader.valueRange(bar.ref);
            if (!range || range->second <= range->first) {
                continue;
            }
            hadBars = true;
            const bool vertical = bar.hasState(ATSPI_STATE_VERTICAL);
            double low = range->first, high = range->second;
            for (int step = 0; step < 40; ++step) {
                // What the pane shows: the part of it inside its own scroll bars.
                const auto shown = reader.extents(pane, A11yCoords::window);
                if (!shown) {
                    return;
                }
                const int side = clickSide(reader, frame, *shown, target, vertical);
                if (side == 0) {
                    break;
                }
                const double now = reader.currentValue(bar.ref).value_or(low);
                (side < 0 ? high : low) = now;
                if (high - low < 0.5) {
                    break;
                }
                reader.setCurrentValue(bar.ref, (low + high) / 2);
                // The app lays the pane out again a moment after its value moves.
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        }
        if (hadBars) {
            return;
        }
        const auto above = reader.parent(pane);
        if (!above || *above == frame) {
            return;
        }
        pane = *above;
    }
}

}  // namespace

std::vector<std::string> appsChangedParagraphs(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after) {
    std::size_t first = 0;
    while (first < before.size() && first < after.size() && before[first] == after[first]) {
        ++first;
    }
    std::size_t last = 0;  // how many agree at the end, after the first that differ
    while (last + first < before.size() && last + first < after.size() &&
           before[before.size() - 1 - last] == after[after.size() - 1 - last]) {
        ++last;
    }
    return {after.begin() + static_cast<long>(first), after.end() - static_cast<long>(last)};
}

std::string appsScroll(AccessibleApps::State& state, const A11yRef& frame, const A11yRef& element,
                       const std::optional<std::string>& row) {
    A11yReader& reader = state.reader;
    A11yRef target = element;
    if (row) {
        const auto found = clickFindRow(reader, element, *row);
        if (!found) {
            throw ToolFailure("No row of " + clickQuoted(clickLabel(reader, element)) + " reads " +
                              clickQuoted(*row) + ".");
        }
        target = *found;
        // The row reached is chosen, as a person's typing of its first letters chooses it: the
        // next look reads the rows around the selection, however far down.
        if (const auto list = reader.read({element});
            !list.empty() && list.front().has("org.a11y.atspi.Selection")) {
            reader.selectChild(element, reader.indexInParent(target));
        }
    }
    const std::string label = row ? *row : clickLabel(reader, element);
    // Whether the toolkit places the target where its window can't be.
    const auto unplaced = [&] {
        const auto box = reader.extents(target, A11yCoords::window);
        return box && !clickPlaceable(*box);
    };
    const auto hidden = [&]() -> std::optional<A11yRef> {
        const auto box = reader.extents(target, A11yCoords::window);
        if (!box || box->width <= 0 || box->height <= 0) {
            return std::nullopt;
        }
        return clickHiddenBy(reader, frame, target, *box);
    };
    const auto shownNow = [&](int attempts) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (!hidden()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const std::string done = "Scrolled " + clickQuoted(label) + " into view.";
    auto pane = hidden();
    if (!pane) {
        if (!reader.extents(target, A11yCoords::window)) {
            throw ToolFailure(clickQuoted(label) +
                              " has no place on the screen, so Tovin can’t scroll to it.");
        }
        return row ? done : clickQuoted(label) + " is in view already.";
    }
    // The toolkit's own scrolling first (Qt, LibreOffice), then the focus, which a toolkit keeps
    // in view (GTK's lists), then the pane's scroll bars (GTK 3 and Qt take a value set).
    if (reader.scrollTo(target) && shownNow(10)) {
        return done;
    }
    if (const auto states = reader.states(target);
        states && (*states & clickBit(ATSPI_STATE_FOCUSABLE)) != 0 && reader.grabFocus(target)) {
        if (shownNow(20)) {
            return done;
        }
        // Where the toolkit can't place the row, the focus it holds is the sign.
        const auto now = reader.states(target);
        if (unplaced() && now && (*now & clickBit(ATSPI_STATE_FOCUSED)) != 0) {
            return done;
        }
    }
    clickScrollBarsTo(reader, frame, *pane, target);
    if (shownNow(4)) {
        return done;
    }
    throw ToolFailure("Tovin couldn’t bring " + clickQuoted(label) +
                      " into view: its app moved neither to it nor its scroll bars. Its list’s "
                      "keys (Page Down, Page Up) move the view, and may move the selection too.");
}

std::string appsClick(AccessibleApps::State& state, DesktopWindows& windows,
                      const WindowInfo& window, const A11yRef& frame, const A11yRef& element) {
    A11yReader& reader = state.reader;
    if (clickDisabled(reader, element)) {
        throw ToolFailure(clickQuoted(clickLabel(reader, element)) +
                          " is disabled in the app (greyed out), so Tovin didn’t click it.");
    }
    const auto nodes = reader.read({element});
    const std::string role = nodes.empty() ? "" : nodes.front().role;
    // A page tab already shown, or a radio button already chosen, stays so when clicked: what
    // the click is for holds, and nothing will change to show it.
    if (const auto states = reader.states(element);
        states && ((role == "page tab" && (*states & clickBit(ATSPI_STATE_SELECTED)) != 0) ||
                   ((role == "radio button" || role == "radio menu item") &&
                    (*states & clickBit(ATSPI_STATE_CHECKED)) != 0))) {
        return clickQuoted(clickLabel(reader, element)) + " was already selected.";
    }
    // A field's "activate" is its Return key, not a click into it: a field is clicked with the
    // pointer, which gives it the focus.
    const bool field = appsIsField(role);
    if (const auto press = appsPressAction(nodes.empty() || field ? std::vector<std::string>{}
                                                                  : nodes.front().actions)) {
        const ClickSnapshot before = clickSnapshot(state, element);
        const bool tabShowsItsPage = role == "page tab" && clickTabsMarkTheShown(reader, element);
        const AppsMark mark = appsMark(state, element.bus);
        if (reader.doAction(element, *press)) {
            if (tabShowsItsPage) {
                // Its page shows once the tab is marked as the one shown.
                const auto selected = [&] {
                    const auto states = reader.states(element);
                    return states && (*states & clickBit(ATSPI_STATE_SELECTED)) != 0;
                };
                const auto until = std::chrono::steady_clock::now() + kTabShows;
                while (!selected() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (!selected()) {
                    throw ToolFailure(clickQuoted(clickLabel(reader, element)) +
                                      " was pressed, but its page didn’t show.");
                }
                appsSettle(state, mark);
                return "Showed the " + clickQuoted(clickLabel(reader, element)) + " page.";
            }
            // A press the toolkit took is its word that the button did its part; a check box
            // must also show the new state.
            if (clickIsToggle(role) && !clickSeen(state, element, before)) {
                throw ToolFailure(clickNotSeen(before, clickLabel(reader, element), false));
            }
            // Qt presses a button with a short animation, the button held down: what the press
            // does shows as it comes up, and the next look must find it done.
            const auto until = std::chrono::steady_clock::now() + kPressShows;
            for (auto states = reader.states(element);
                 states && (*states & clickBit(ATSPI_STATE_PRESSED)) != 0 && !clickIsToggle(role) &&
                 std::chrono::steady_clock::now() < until;
                 states = reader.states(element)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            appsSettle(state, mark);
            return "Pressed.";
        }
    }
    if (role == "list item" || role == "menu item") {
        // An option of an open drop-down is chosen as typing its name into the drop-down does:
        // GTK 4 places its popover's options wrongly for a pointer on Wayland.
        std::optional<A11yRef> above = reader.parent(element);
        for (int depth = 0; above && depth < 10; ++depth) {
            const auto aboveNode = reader.read({*above});
            if (!aboveNode.empty() && aboveNode.front().role == "combo box") {
                return appsChoose(state, windows, window, frame, *above,
                                  clickLabel(reader, element));
            }
            if (*above == frame) {
                break;
            }
            above = reader.parent(*above);
        }
    }
    if (role == "combo box") {
        // Opened as a person opens it: a popover opened by its toolkit's action gets no keyboard
        // on Wayland (it was opened by no input), and its options then can't be moved through.
        try {
            return clickWithPointer(state, windows, window, frame, element);
        } catch (const ToolFailure&) {
            const auto opener = clickOpener(reader, element);
            const auto press = opener ? appsPressAction(reader.actionNames(*opener)) : std::nullopt;
            if (!press || !reader.doAction(*opener, *press)) {
                throw;
            }
            return "Opened " + clickQuoted(clickLabel(reader, element)) + ".";
        }
    }
    // A click into a field is for its focus.
    return clickWithPointer(state, windows, window, frame, element, field);
}

std::string appsChoose(AccessibleApps::State& state, DesktopWindows& windows,
                       const WindowInfo& window, const A11yRef& frame, const A11yRef& dropDown,
                       const std::string& option) {
    A11yReader& reader = state.reader;
    // The click that opens the list and the keys that move through it come from one pointer and
    // keyboard: the list keeps the keyboard only while the pointer that opened it is there.
    const DesktopWindows::Hold hold(windows);
    const std::string label = clickLabel(reader, dropDown);
    if (clickDisabled(reader, dropDown)) {
        throw ToolFailure(clickQuoted(label) +
                          " is disabled in the app (greyed out), so Tovin didn’t choose in it.");
    }
    const std::string wanted = menuTitleKey(option);
    if (menuTitleKey(clickShownChoice(reader, dropDown)) == wanted) {
        return "Chose " + clickQuoted(option) + " in " + clickQuoted(label) + ".";
    }
    std::vector<std::pair<A11yRef, std::string>> options = clickOptions(reader, dropDown);
    const auto find = [&] {
        return std::find_if(options.begin(), options.end(), [&](const auto& candidate) {
            return menuTitleKey(candidate.second) == wanted;
        });
    };
    auto chosen = find();
    if (chosen == options.end()) {
        // Closed, it may list no option, or only the chosen one (libadwaita's drop-down row
        // shows it in a list of its own): it is opened, and its options are those it then lists.
        const std::size_t closed = options.size();
        appsClick(state, windows, window, frame, dropDown);
        for (int attempt = 0; attempt < 40 && options.size() <= closed; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            options = clickOptions(reader, dropDown);
        }
        // The list shows before the compositor has given it the keyboard.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        chosen = find();
    }
    if (chosen == options.end()) {
        windows.pressKeys(window, {"escape"});
        std::string listed;
        for (const auto& [ref, said] : options) {
            listed += (listed.empty() ? "" : ", ") + said;
        }
        throw ToolFailure(clickQuoted(label) + " has no option " + clickQuoted(option) +
                          (listed.empty() ? std::string(".") : ". Its options: " + listed + "."));
    }
    // An option with an action of its own (GTK 3's menu items) is pressed; GTK 4's list in its
    // popover is moved through with the arrow keys from the option that has the focus, which the
    // open list gives the chosen one, and the option taken with Return: keys reach a popover on
    // every desktop, where a pointer in it can't be placed on all of them.
    bool taken = false;
    if (const auto press = appsPressAction(reader.actionNames(chosen->first))) {
        taken = reader.doAction(chosen->first, *press);
    }
    if (!taken && windows.isNative(window.windowId)) {
        // On Wayland the keys reach the window, not the popover over it, while the popover is
        // open: the option is clicked with the pointer. GTK 4 places a popover's parts as if it
        // opened at the top of what it hangs from; it opens below it, lower by its height.
        const auto option = reader.read({chosen->first});
        std::optional<A11yExtents> box = option.empty() ? std::nullopt : option.front().box;
        std::optional<A11yRef> popover = reader.parent(chosen->first);
        for (int depth = 0; popover && depth < 10; ++depth) {
            const auto node = reader.read({*popover});
            if (!node.empty() && node.front().name == "GtkPopover") {
                break;
            }
            popover = reader.parent(*popover);
        }
        const auto hangsFrom = popover ? reader.parent(*popover) : std::nullopt;
        const auto from = hangsFrom ? reader.extents(*hangsFrom, A11yCoords::window) : std::nullopt;
        if (box && box->width > 0 && box->height > 0) {
            PointerTarget target;
            target.label = chosen->second;
            target.windowBox = *box;
            if (from) {
                target.windowBox.y += from->height;
            }
            target.frameBox = reader.extents(frame, A11yCoords::window).value_or(A11yExtents{});
            try {
                windows.pointerClick(window, target, [] {});
                taken = true;
            } catch (const ToolFailure&) {
                // The popover overhangs the window (below a row near its foot), where its
                // pointer can't go: the keys are tried, and what it then shows is checked.
            }
        }
    }
    if (!taken) {
        std::optional<std::size_t> from;
        for (std::size_t i = 0; i < options.size(); ++i) {
            const auto states = reader.states(options[i].first);
            if (states &&
                (*states & (clickBit(ATSPI_STATE_FOCUSED) | clickBit(ATSPI_STATE_SELECTED))) != 0) {
                from = i;
                if ((*states & clickBit(ATSPI_STATE_FOCUSED)) != 0) {
                    break;
                }
            }
        }
        const auto to = static_cast<std::size_t>(chosen - options.begin());
        std::size_t at = from.value_or(0);
        if (!from) {
            windows.pressKeys(window, {"home"});
        }
        for (; at < to; ++at) {
            windows.pressKeys(window, {"down"});
        }
        for (; at > to; --at) {
            windows.pressKeys(window, {"up"});
        }
        windows.pressKeys(window, {"return"});
    }
    std::string shown;
    for (int attempt = 0; attempt < 30; ++attempt) {
        shown = clickShownChoice(reader, dropDown);
        if (menuTitleKey(shown) == wanted) {
            // The list closes a moment later; a click meanwhile would only close it.
            for (int wait = 0; wait < 20 && !clickOptions(reader, dropDown).empty(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return "Chose " + clickQuoted(chosen->second) + " in " + clickQuoted(label) + ".";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw ToolFailure("Tovin chose " + clickQuoted(chosen->second) + " in " + clickQuoted(label) +
                      ", but it shows " + clickQuoted(shown) + ".");
}

std::string appsType(AccessibleApps::State& state, DesktopWindows& windows,
                     const WindowInfo& window, const A11yRef& frame, const A11yRef& element,
                     const std::string& text, const std::optional<std::string>& named,
                     bool insert) {
    A11yReader& reader = state.reader;
    const std::string label = named ? *named : clickLabel(reader, element);
    if (clickDisabled(reader, element)) {
        throw ToolFailure(clickQuoted(label) +
                          " is disabled in the app (greyed out), so Tovin didn’t type into it.");
    }
    if (clickReadOnly(reader, element)) {
        throw ToolFailure(clickQuoted(label) + " is read-only, so Tovin didn’t type into it.");
    }
    const auto nodes = reader.read({element});
    const A11yNode* node = nodes.empty() ? nullptr : &nodes.front();
    if (node && node->role == "combo box" && !node->has("org.a11y.atspi.EditableText")) {
        // A drop-down with a field of its own (GTK 3's search and replace fields, a font size)
        // takes what is typed in that field, as a person types there: it may hold any text, not
        // only one of its options. One of its options is still chosen, which applies it.
        for (const A11yNode& part : reader.read(node->children)) {
            if (part.has("org.a11y.atspi.EditableText") &&
                (part.role == "text" || part.role == "entry")) {
                const auto options = clickOptions(reader, element);
                const bool anOption =
                    std::any_of(options.begin(), options.end(), [&](const auto& option) {
                        return menuTitleKey(option.second) == menuTitleKey(text);
                    });
                if (!anOption) {
                    return appsType(state, windows, window, frame, part.ref, text, label, insert);
                }
                break;
            }
        }
        return appsChoose(state, windows, window, frame, element, text);
    }
    if (node && text.find('\n') != std::string::npos) {
        if (node->role == "paragraph" && node->has("org.a11y.atspi.EditableText")) {
            return clickTypeParagraphs(state, windows, window, element, text, label);
        }
        if (!node->hasState(ATSPI_STATE_MULTI_LINE)) {
            // A one-line field or a cell has no line breaks: each line is typed as a person
            // types it, with the Return between that ends a cell's entry or sends a field, and
            // the lines after the first go in at the caret.
            const std::vector<std::string> lines = clickLines(text);
            std::string said = "Typed.";
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!lines[i].empty()) {
                    said = appsType(state, windows, window, frame, element, lines[i], label,
                                    insert || i > 0);
                }
                if (i + 1 < lines.size()) {
                    windows.pressKeys(window, {"return"});
                }
            }
            return said;
        }
    }
    if (text.empty()) {
        return "Typed.";
    }
    // A number typed into a spin button is its new value, as selecting its text and typing the
    // number makes it (GTK 4 keeps its spin button's selection from accessibility).
    if (node && node->role == "spin button" && node->has("org.a11y.atspi.Value")) {
        char* end = nullptr;
        const std::string trimmed = text;
        const double number = std::strtod(trimmed.c_str(), &end);
        if (end != trimmed.c_str() && *end == '\0') {
            reader.setCurrentValue(element, number);
            for (int attempt = 0; attempt < 20; ++attempt) {
                const auto value = reader.currentValue(element);
                if (value && std::abs(*value - number) < 1e-9) {
                    const auto shown = reader.text(element);
                    return "Typed." + (shown ? " " + clickQuoted(label) + " now reads " +
                                                   clickQuoted(*shown) + "."
                                             : std::string());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    // A sheet's cell that gives no text of its own shows what it holds as its name.
    const bool cell = node && node->role == "table cell";
    const auto content = [&]() -> std::optional<std::string> {
        if (auto shown = reader.text(element)) {
            return shown;
        }
        if (cell) {
            if (const auto now = reader.read({element}); !now.empty()) {
                return now.front().name;
            }
        }
        return std::nullopt;
    };
    const auto before = content();
    // What the field reads after the typing: what was there with the typed text in it, where a
    // selected part was replaced as a person's typing replaces it.
    const auto readBack = [&](const std::optional<std::string>& after) {
        return after ? " " + clickQuoted(label) + " now reads " +
                           clickQuoted(after->size() > 200 ? after->substr(0, 200) + "…" : *after) +
                           "."
                     : std::string();
    };
    // A one-line field holds one thing (a name, an amount): what is typed is its new text, as a
    // person selects all of it to type over it. A save panel selects only the name's stem, and
    // typing over that alone doubles the extension ("note.txt.txt"). Only where the model asked
    // to insert does the text go in at the caret, beside what is there.
    const bool wholeField =
        !insert && node && appsIsField(node->role) && !node->hasState(ATSPI_STATE_MULTI_LINE);
    const auto took = [&](std::optional<std::string>& after) {
        after = content();
        // A field that can't be read back is taken at its toolkit's word.
        if (!after) {
            return true;
        }
        if (wholeField) {
            return *after == text;
        }
        return (*after != before && after->find(text) != std::string::npos) ||
               (before && *before == text && *after == text);
    };
    // What the field reads against what was typed, for a step that didn't take.
    const auto notAsTyped = [&](const std::optional<std::string>& after) {
        std::string said = "The typing didn’t reach " + clickQuoted(label) + " as typed.";
        if (wholeField && after) {
            said += " It reads " + clickQuoted(*after) + ", not " + clickQuoted(text) + ".";
        } else {
            said += readBack(after);
        }
        return said;
    };
    // The selection the field holds before Tovin gives it the focus is what a person's typing
    // would replace; one the focus makes (GTK 3 selects a field's text as it takes the focus) is
    // not.
    auto selected = reader.selection(element);
    if (wholeField && before && !before->empty()) {
        selected = std::pair<int, int>{0, static_cast<int>(g_utf8_strlen(before->c_str(), -1))};
    }
    const bool focused = reader.grabFocus(element);
    std::optional<int> at;
    if (selected && reader.deleteText(element, selected->first, selected->second)) {
        at = selected->first;
    }
    std::optional<std::string> after;
    if (const auto where = reader.insertText(element, text, at)) {
        const int typedLength = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
        // A document (a text view) reads back as the paragraphs the typing changed, against
        // those it makes: its text with the typed text where it went in.
        if (node && node->hasState(ATSPI_STATE_MULTI_LINE) && before) {
            const std::string held =
                at ? clickSpliced(*before, selected->first, selected->second, "") : *before;
            const auto beforeLines = clickLines(held);
            const auto typed = appsChangedParagraphs(
                beforeLines, clickLines(clickSpliced(held, *where, *where, text)));
            std::vector<std::string> read;
            for (int attempt = 0; attempt < 40; ++attempt) {
                after = content();
                read = after ? appsChangedParagraphs(beforeLines, clickLines(*after)) : typed;
                if (read == typed) {
                    // The caret goes on after what was typed, where a person's typing leaves it.
                    reader.setCaretOffset(element, *where + typedLength);
                    const std::size_t made = clickLines(text).size();
                    return made > 1 ? "Typed. Its changed paragraphs read " +
                                          clickParagraphsQuoted(read) + "."
                                    : "Typed." + readBack(after);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            throw ToolFailure(clickParagraphsNotAsTyped(label, read, typed));
        }
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (took(after)) {
                return "Typed." + readBack(after);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The field changed, but not into what was typed: typing it again would only add it a
        // second time.
        if (after && after != before) {
            throw ToolFailure(notAsTyped(after));
        }
    }
    // As keys: they go where the window's focus is, so the field takes it first, with a click
    // where the toolkit can't give it (GTK 4). Typed keys replace a selection themselves.
    constexpr std::uint64_t kFocused = std::uint64_t{1} << ATSPI_STATE_FOCUSED;
    const auto states = reader.states(element);
    if (!focused && !(states && (*states & kFocused) != 0)) {
        clickWithPointer(state, windows, window, frame, element, true);
    }
    if (wholeField) {
        windows.pressKeys(window, {"ctrl", "a"});
    }
    windows.typeText(window, text);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (took(after)) {
            return "Typed." + readBack(after);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A sheet's cell takes what is typed into it as a person's Enter ends the entry: until then
    // the typing is in the sheet's editor, not yet the cell's.
    if (cell) {
        windows.pressKeys(window, {"return"});
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (took(after)) {
                return "Typed, and Enter ended the cell's entry." + readBack(after);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (wholeField && after) {
        throw ToolFailure(notAsTyped(after));
    }
    throw ToolFailure("The typing didn’t reach " + clickQuoted(label) +
                      ": its text is not what was typed." + readBack(after));
}

}  // namespace tovin::driver
