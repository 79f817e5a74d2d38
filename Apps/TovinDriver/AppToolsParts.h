#pragma once

// What the files of the app tools share: the accessibility state, the desktop entries and
// processes, and the helpers that AppTools.cpp calls. The AT-SPI helpers and the tree read are
// defined in AppToolsAtspi.cpp, the entries and processes in AppToolsEntries.cpp; private to the
// driver.

#include <atspi/atspi.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "DesktopWindows.h"
#include "X11Desktop.h"

namespace tovin::driver {

// The last tree read of one window, handed out again while its app reports no change, nothing
// was done to it, and it is fresh: some toolkits (GTK 4's page stacks) report no change for what
// they show anew.
struct AppsKeptTree {
    std::chrono::steady_clock::time_point read;
    std::int64_t pid = 0;
    std::uint64_t window = 0;
    int maxElements = 0;
    std::string bus;
    nlohmann::json elements;
    std::string outline;
};

struct AccessibleApps::State {
    bool initialised = false;
    A11yReader reader;
    // The objects handed out as element tokens.
    std::map<std::string, A11yRef> tokens;
    std::optional<AppsKeptTree> kept;
    // The apps (by bus name) that reported a change since their tree was kept.
    std::set<std::string> changed;
    // How many changes each app (by bus name) has reported, and how many of them show something
    // done (not the focus or a window coming forward): a click is judged by whether that moves.
    std::map<std::string, std::uint64_t> reports;
    std::map<std::string, std::uint64_t> changes;
    // How many new surfaces each app (by bus name) has reported: a window made, or a top-level
    // object added. The objects that reported being shown (a menu, a popover, a dialog mapped
    // again) wait in `shown` until an act asks whether they are surfaces of its app.
    std::map<std::string, std::uint64_t> surfaces;
    std::vector<A11yRef> shown;
    // The accessible frame found for each window (by its app's bus name and its id): read again
    // at once next time, rather than found among the app's windows anew.
    std::map<std::pair<std::string, std::uint64_t>, A11yRef> frames;
    // The app a look found for each process (a reference held), with its bus name.
    struct KnownApp {
        AtspiAccessible* app = nullptr;
        std::string bus;
    };
    std::map<std::int64_t, KnownApp> apps;
    AtspiEventListener* listener = nullptr;
};

// Where an app's reports stood before an act: what it sets off is what comes after.
struct AppsMark {
    std::string bus;
    std::uint64_t reports = 0;
    std::uint64_t surfaces = 0;
    std::size_t shown = 0;
};

struct AppsEntry {
    std::string id, name, exec, wmClass;
    std::filesystem::path file;
    bool dbus = false;  // started through D-Bus activation, under its id as a bus name
    // Another face of a program that has a plain entry of its own ("mousepad --preferences"
    // beside "mousepad %U"): a process of the program is that entry's, not this one's.
    bool secondFace = false;
};

struct AppsProcess {
    std::int64_t pid = 0;
    std::int64_t parent = 0;
    std::string launchedFile;  // GIO_LAUNCHED_DESKTOP_FILE
    std::string program;       // the file name of its executable
};

// The accessibility bus (AppToolsAtspi.cpp).
bool accessibilityReachable();
// Whether an app's event (AT-SPI's type, "object:state-changed:checked") shows something done,
// rather than the focus or a window moving.
bool appsShowsAChange(std::string_view event);
AtspiAccessible* appsFindApplication(std::int64_t pid);
// The same for a look, and the process of the app found (which may be below `pid`): the app found
// before for `pid` is taken again while its connection to the bus stands, which one question to
// the bus tells; finding it among the registry's apps costs a round trip through the bus for each.
AtspiAccessible* appsLookApplication(AccessibleApps::State& state, std::int64_t pid,
                                     std::int64_t& appPid);
// The app's reports so far, every one it sent before a round trip to it handled first.
AppsMark appsMark(AccessibleApps::State& state, const std::string& bus);
// Waits for the app to take in what an act set off: until its reports since `before` have come
// and it has been quiet for a moment, or, for an app that reports nothing, a short while. Bounded
// either way; never a fixed wait.
void appsSettle(AccessibleApps::State& state, const AppsMark& before);
// Waits, within `bound`, for a surface the act set off: a window, dialog, menu or popover of the
// app made or shown since `before`. Whether one came.
bool appsAwaitSurface(AccessibleApps::State& state, const AppsMark& before,
                      std::chrono::milliseconds bound);
std::string appsBusOf(AtspiAccessible* object);
A11yRef appsRefOf(AtspiAccessible* object);
// The child of `parent` at the object path `path`; null when it has none.
AtspiAccessible* appsChildAt(AtspiAccessible* parent, const std::string& path);
std::optional<int> appsPressAction(const std::vector<std::string>& names);
// The accessible frame that shows `window`: a native window's own, else the app's window titled
// alike, else its first.
A11yNode appsWindowFrame(AccessibleApps::State& state, DesktopWindows& windows,
                         const std::string& bus, const WindowInfo& window);
AtspiAccessible* appsFindRole(AtspiAccessible* root, std::string_view role, int limit = 2000);
AtspiAccessible* appsMenuChild(AtspiAccessible* menu, const std::string& title);
// The window's tree as the look shows it (AppToolsTree.cpp).
AppsKeptTree appsReadTree(AccessibleApps::State& state, const A11yNode& frame,
                          const WindowInfo& window, int maxElements);

// Acting on an element (AppToolsClick.cpp): pressed through its action where it has one, else
// clicked with the pointer at its place on the screen and checked. The text for the caller;
// ToolFailure with the cause when it was not done.
std::string appsClick(AccessibleApps::State& state, DesktopWindows& windows,
                      const WindowInfo& window, const A11yRef& frame, const A11yRef& element);
// Chooses the option a drop-down lists under `option` (compared as menu titles are): opened when
// it is closed, the option pressed or reached with the arrow keys, and the drop-down read back.
std::string appsChoose(AccessibleApps::State& state, DesktopWindows& windows,
                       const WindowInfo& window, const A11yRef& frame, const A11yRef& dropDown,
                       const std::string& option);
// Brings an element into what its list or pane shows, or, `row` given, the row of the list or
// table `element` whose text that is (found by name, however far down). Through the toolkit's own
// scrolling, else the pane's scroll bars, else the focus. The text for the caller; ToolFailure
// with the cause when it stays out of view.
std::string appsScroll(AccessibleApps::State& state, const A11yRef& frame, const A11yRef& element,
                       const std::optional<std::string>& row);
// Typing into an element, read back: through its editable text where it takes it (a selected
// part replaced, as a person's typing replaces it), else as keys into its window once it holds
// the focus. A drop-down without a field of its own takes the text as the option to choose.
// `named` is what the replies call the element (a drop-down's field goes by the drop-down's
// caption), else its own label. A one-line field's whole text is replaced and must read back as
// the text typed, unless `insert` asks for the text at the caret.
std::string appsType(AccessibleApps::State& state, DesktopWindows& windows,
                     const WindowInfo& window, const A11yRef& frame, const A11yRef& element,
                     const std::string& text,
                     const std::optional<std::string>& named = std::nullopt, bool insert = false);

// The paragraphs of `after` that `before` doesn't have: those from the first that differs to the
// last that differs, as a document's read-back compares them with the paragraphs typed.
std::vector<std::string> appsChangedParagraphs(const std::vector<std::string>& before,
                                               const std::vector<std::string>& after);

// Whether an element of this role is a field a person types into (AppToolsTree.cpp).
bool appsIsField(std::string_view role);
// Of `captions` (labels beside a field), the one a person reads as the field's caption: on the
// field's row, ending left of it, the nearest (AppToolsTree.cpp).
std::optional<std::size_t> appsCaptionOnTheLeft(const A11yExtents& field,
                                                const std::vector<A11yExtents>& captions);

// Desktop entries and processes (AppToolsEntries.cpp).
std::vector<AppsEntry> appsListEntries();
std::vector<AppsProcess> appsListProcesses();
// The process that runs the entry's app, found by what it is however it started: the owner of
// its bus name (D-Bus activation), the process launched from its desktop file or a child of that
// (a launcher hands over to the program that shows the windows), a process with a window of its
// class, or its program with a window. `classes`: the window classes or accessible app name of
// each process with a window (one process may show several apps' windows, as LibreOffice does).
std::optional<std::int64_t> appsRunningPid(const AppsEntry& entry,
                                           const std::vector<AppsProcess>& processes,
                                           const std::multimap<std::int64_t, std::string>& classes);
// The process that owns a bus name on the session bus; none when nothing owns it.
std::optional<std::int64_t> appsBusOwner(const std::string& name);
// `pid` and every process below it.
std::set<std::int64_t> appsFamily(std::int64_t pid, const std::vector<AppsProcess>& processes);
// The entry of an id; none when no visible entry has it.
std::optional<AppsEntry> appsEntry(const std::string& id);

}  // namespace tovin::driver
