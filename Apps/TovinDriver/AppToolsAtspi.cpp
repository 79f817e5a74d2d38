#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "AppToolsParts.h"
#include "McpServer.h"
#include "X11Desktop.h"

namespace tovin::driver {

bool appsShowsAChange(std::string_view event) {
    // The focus moving, a window coming forward, the caret blinking or moving and boxes moving
    // come of any click anywhere, and of the window being raised for it: they show nothing done.
    for (const std::string_view passing :
         {std::string_view("object:state-changed:focused"),
          std::string_view("object:state-changed:active"),
          std::string_view("object:state-changed:showing"),
          std::string_view("object:state-changed:visible"),
          std::string_view("object:state-changed:armed"),
          std::string_view("object:text-caret-moved"), std::string_view("object:bounds-changed"),
          std::string_view("object:visible-data-changed"),
          std::string_view("object:text-selection-changed"),
          std::string_view("object:text-attributes-changed"),
          std::string_view("object:active-descendant-changed"), std::string_view("window:activate"),
          std::string_view("window:deactivate"),
          std::string_view("object:property-change:accessible-parent")}) {
        if (event.starts_with(passing)) {
            return false;
        }
    }
    return true;
}

AccessibleApps::AccessibleApps() : state_(std::make_unique<State>()) {}

AccessibleApps::~AccessibleApps() {
    if (state_->listener != nullptr) {
        // libatspi keeps a registered listener, and its pointer to this state, for good.
        for (const char* kind : {"object:", "window:"}) {
            GError* error = nullptr;
            atspi_event_listener_deregister(state_->listener, kind, &error);
            g_clear_error(&error);
        }
        g_object_unref(state_->listener);
    }
    for (auto& [pid, known] : state_->apps) {
        g_object_unref(known.app);
    }
}

void AccessibleApps::forgetTrees() {
    state_->kept.reset();
}

AccessibleApps::State& AccessibleApps::state() {
    if (!state_->initialised) {
        atspi_init();
        atspi_set_timeout(3000, 10000);
        // Any change an app reports (a child added or gone, a name, a state, text) spoils the
        // tree kept of its windows. Registering also tells the apps that someone listens.
        state_->listener = atspi_event_listener_new(
            [](AtspiEvent* event, void* data) {
                auto* state = static_cast<State*>(data);
                if (event->source != nullptr) {
                    const AtspiObject* object = ATSPI_OBJECT(event->source);
                    if (object->app != nullptr && object->app->bus_name != nullptr) {
                        const std::string bus = object->app->bus_name;
                        state->changed.insert(bus);
                        ++state->reports[bus];
                        const std::string_view type = event->type != nullptr ? event->type : "";
                        if (appsShowsAChange(type)) {
                            ++state->changes[bus];
                        }
                        const std::string_view path = object->path != nullptr ? object->path : "";
                        if (type.starts_with("window:create") ||
                            (type.starts_with("object:children-changed:add") &&
                             path == A11yReader::root(bus).path)) {
                            ++state->surfaces[bus];
                        } else if ((type.starts_with("object:state-changed:showing") ||
                                    type.starts_with("object:state-changed:visible")) &&
                                   event->detail1 == 1 && state->shown.size() < 2000) {
                            // Asked about only when an act waits for a surface: a role read here
                            // would be a call out in the middle of another.
                            state->shown.push_back(A11yRef{bus, std::string(path)});
                        }
                    }
                }
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            state_.get(), nullptr);
        for (const char* kind : {"object:", "window:"}) {
            GError* error = nullptr;
            atspi_event_listener_register(state_->listener, kind, &error);
            g_clear_error(&error);
        }
        state_->initialised = true;
    }
    return *state_;
}

namespace {

// Owns a GLib-allocated string.
std::string appsTakeString(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

std::vector<AtspiAccessible*> appsChildren(AtspiAccessible* object) {
    std::vector<AtspiAccessible*> children;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error)) {
            children.push_back(child);
        }
        g_clear_error(&error);
    }
    return children;
}

void appsUnrefAll(const std::vector<AtspiAccessible*>& objects) {
    for (AtspiAccessible* object : objects) {
        g_object_unref(object);
    }
}

std::string appsRoleName(AtspiAccessible* object) {
    GError* error = nullptr;
    std::string role = appsTakeString(atspi_accessible_get_role_name(object, &error));
    g_clear_error(&error);
    return role;
}

std::string appsName(AtspiAccessible* object) {
    GError* error = nullptr;
    std::string name = appsTakeString(atspi_accessible_get_name(object, &error));
    g_clear_error(&error);
    return name;
}

}  // namespace

// Whether the desktop's accessibility bus answers. Asked of the session bus with a short limit,
// so that a missing bus gives an answer instead of a hang.
bool accessibilityReachable() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    const bool reachable = address && *address;
    g_variant_unref(reply);
    return reachable;
}

// The application object of `pid`, or of a process below it (a launcher's child), on the
// accessibility bus. A Qt app registers only after the first client looks, so it is waited for
// up to two seconds.
AtspiAccessible* appsFindApplication(std::int64_t pid) {
    // The app found for a process before, by its connection's name, which the bus never gives
    // another: found again among the registry's apps without asking each for its process, a
    // round trip per app that would cost more than reading a small window.
    static std::map<std::int64_t, std::string> known;
    if (const auto found = known.find(pid); found != known.end()) {
        if (AtspiAccessible* desktop = atspi_get_desktop(0)) {
            GError* error = nullptr;
            const gint count = atspi_accessible_get_child_count(desktop, &error);
            g_clear_error(&error);
            AtspiAccessible* same = nullptr;
            for (gint i = 0; i < count && same == nullptr; ++i) {
                AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
                g_clear_error(&error);
                if (app != nullptr && appsBusOf(app) == found->second) {
                    same = app;
                } else if (app != nullptr) {
                    g_object_unref(app);
                }
            }
            g_object_unref(desktop);
            if (same != nullptr) {
                return same;
            }
        }
        known.erase(found);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (true) {
        // Asked afresh each time: a launcher's child may start meanwhile.
        const std::set<std::int64_t> family = appsFamily(pid, appsListProcesses());
        AtspiAccessible* below = nullptr;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) {
            throw ToolFailure("The accessibility bus is not connected.");
        }
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, &error);
        if (error) {
            g_clear_error(&error);
            g_object_unref(desktop);
            throw ToolFailure("The accessibility bus is not connected.");
        }
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
            if (!app) {
                g_clear_error(&error);
                continue;
            }
            const guint appPid = atspi_accessible_get_process_id(app, &error);
            g_clear_error(&error);
            if (static_cast<std::int64_t>(appPid) == pid) {
                if (below != nullptr) {
                    g_object_unref(below);
                }
                g_object_unref(desktop);
                if (const std::string bus = appsBusOf(app); !bus.empty()) {
                    known[pid] = bus;
                }
                return app;
            }
            if (below == nullptr && family.contains(static_cast<std::int64_t>(appPid))) {
                below = app;
                continue;
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        if (below != nullptr) {
            return below;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw ToolFailure(::kill(static_cast<pid_t>(pid), 0) == 0
                                  ? "The app shows nothing to accessibility yet: it may still be "
                                    "starting, or not use accessibility."
                                  : "The app has ended.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

AtspiAccessible* appsLookApplication(AccessibleApps::State& state, std::int64_t pid,
                                     std::int64_t& appPid) {
    // A bus never gives a connection's name to another: while the name has its owner, the app is
    // the one found before.
    if (const auto known = state.apps.find(pid); known != state.apps.end()) {
        if (state.reader.present(known->second.bus)) {
            appPid = pid;
            return static_cast<AtspiAccessible*>(g_object_ref(known->second.app));
        }
        g_object_unref(known->second.app);
        state.apps.erase(known);
    }
    AtspiAccessible* app = appsFindApplication(pid);
    GError* error = nullptr;
    appPid = static_cast<std::int64_t>(atspi_accessible_get_process_id(app, &error));
    g_clear_error(&error);
    // Only the process's own app is kept: one below it (a launcher's child) gives way to the
    // process itself once that comes on the bus.
    if (const std::string bus = appsBusOf(app); !bus.empty() && appPid == pid) {
        if (state.apps.size() > 200) {
            for (auto& [gone, known] : state.apps) {
                g_object_unref(known.app);
            }
            state.apps.clear();
        }
        state.apps[pid] = {static_cast<AtspiAccessible*>(g_object_ref(app)), bus};
    }
    return app;
}

namespace {

// A round trip to the app at `bus` on libatspi's connection, whose reports come the same way:
// when it returns, every report the app sent before it has been read, and is handled here.
void appsRoundTrip(const std::string& bus) {
    if (AtspiAccessible* desktop = atspi_get_desktop(0)) {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, &error);
        g_clear_error(&error);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
            g_clear_error(&error);
            if (app == nullptr) {
                continue;
            }
            const bool mine = appsBusOf(app) == bus;
            if (mine) {
                if (GHashTable* attributes = atspi_accessible_get_attributes(app, &error)) {
                    g_hash_table_unref(attributes);
                }
                g_clear_error(&error);
            }
            g_object_unref(app);
            if (mine) {
                break;
            }
        }
        g_object_unref(desktop);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool appsIsSurfaceRole(std::string_view role) {
    return role == "menu" || role == "popup menu" || role == "window" || role == "dialog" ||
           role == "alert" || role == "file chooser" || role == "frame";
}

}  // namespace

AppsMark appsMark(AccessibleApps::State& state, const std::string& bus) {
    appsRoundTrip(bus);
    // What showed before the act is not what it set off.
    state.shown.clear();
    return AppsMark{bus, state.reports[bus], state.surfaces[bus], 0};
}

void appsSettle(AccessibleApps::State& state, const AppsMark& before) {
    // An app reports what a press did within a few milliseconds of doing it, and the round trip
    // before each check makes "quiet" mean that nothing more was sent. An app that reports
    // nothing at all is given a short while; a busy one at most the longest bound.
    constexpr auto kQuiet = std::chrono::milliseconds(30);
    constexpr auto kSilent = std::chrono::milliseconds(250);
    constexpr auto kMost = std::chrono::milliseconds(1500);
    const auto start = std::chrono::steady_clock::now();
    appsRoundTrip(before.bus);
    std::uint64_t seen = state.reports[before.bus];
    bool reported = seen != before.reports;
    auto lastReport = std::chrono::steady_clock::now();
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if ((reported && now - lastReport >= kQuiet) || (!reported && now - start >= kSilent) ||
            now - start >= kMost) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        appsRoundTrip(before.bus);
        if (state.reports[before.bus] != seen) {
            seen = state.reports[before.bus];
            reported = true;
            lastReport = std::chrono::steady_clock::now();
        }
    }
}

bool appsAwaitSurface(AccessibleApps::State& state, const AppsMark& before,
                      std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::size_t asked = before.shown;
    while (true) {
        appsRoundTrip(before.bus);
        if (state.surfaces[before.bus] != before.surfaces) {
            return true;
        }
        // The objects of this app shown since, asked for their roles together: a menu or a
        // popover is shown, not made, when it opens again.
        std::vector<A11yRef> mine;
        for (; asked < state.shown.size(); ++asked) {
            if (state.shown[asked].bus == before.bus && mine.size() < 32) {
                mine.push_back(state.shown[asked]);
            }
        }
        if (!mine.empty()) {
            for (const A11yNode& node : state.reader.read(mine)) {
                if (appsIsSurfaceRole(node.role)) {
                    return true;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// The index of the first of click, press and activate the object offers.
std::optional<int> appsPressAction(const std::vector<std::string>& names) {
    // GTK names them in lower case, Qt capitalised ("Press", "Toggle").
    for (const char* wanted : {"click", "press", "activate", "toggle"}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (g_ascii_strcasecmp(names[i].c_str(), wanted) == 0) {
                return static_cast<int>(i);
            }
        }
    }
    // A lone action whose name didn't come (a busy app's answer is late) is the press.
    if (names.size() == 1 && names.front().empty()) {
        return 0;
    }
    return std::nullopt;
}

std::string appsBusOf(AtspiAccessible* object) {
    const AtspiObject* atspiObject = ATSPI_OBJECT(object);
    return atspiObject->app != nullptr && atspiObject->app->bus_name != nullptr
               ? atspiObject->app->bus_name
               : "";
}

A11yRef appsRefOf(AtspiAccessible* object) {
    const AtspiObject* atspiObject = ATSPI_OBJECT(object);
    return A11yRef{appsBusOf(object), atspiObject->path != nullptr ? atspiObject->path : ""};
}

AtspiAccessible* appsChildAt(AtspiAccessible* parent, const std::string& path) {
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* child : appsChildren(parent)) {
        if (!found && appsRefOf(child).path == path) {
            found = child;
        } else {
            g_object_unref(child);
        }
    }
    return found;
}

A11yNode appsWindowFrame(AccessibleApps::State& state, DesktopWindows& windows,
                         const std::string& bus, const WindowInfo& window) {
    A11yReader& reader = state.reader;
    if (const auto own = windows.frameOf(window.windowId)) {
        std::vector<A11yNode> nodes = reader.readWindows({*own});
        if (!nodes.empty() && !nodes.front().role.empty()) {
            return std::move(nodes.front());
        }
        throw ToolFailure("The window is gone; look at the app again.");
    }
    // The frame found before stands while it is there and still bears the window's title.
    const auto key = std::make_pair(bus, window.windowId);
    if (const auto known = state.frames.find(key); known != state.frames.end()) {
        std::vector<A11yNode> nodes = reader.readWindows({known->second});
        if (!nodes.empty() && !nodes.front().role.empty() && nodes.front().name == window.title) {
            return std::move(nodes.front());
        }
        state.frames.erase(known);
    }
    const std::vector<A11yNode> roots = reader.readWindows({A11yReader::root(bus)});
    std::vector<A11yNode> frames = reader.readWindows(roots.front().children);
    if (frames.empty()) {
        throw ToolFailure("The app shows no accessible window.");
    }
    const auto titled = std::find_if(frames.begin(), frames.end(), [&](const A11yNode& frame) {
        return frame.name == window.title;
    });
    if (titled != frames.end() && !titled->role.empty()) {
        if (state.frames.size() > 200) {
            state.frames.clear();
        }
        state.frames[key] = titled->ref;
    }
    return std::move(titled != frames.end() ? *titled : frames.front());
}

std::string menuTitleKey(std::string_view title) {
    // GTK 3 names an item with a shortcut by its title, a gap of spaces and the shortcut (or the
    // gap alone, before the menu first opens): the title ends at a tab or at a gap.
    title.remove_prefix(std::min(title.find_first_not_of(" \t"), title.size()));
    const auto gap = std::min(title.find('\t'), title.find("  "));
    std::string text(title.substr(0, gap));
    text.erase(text.find_last_not_of(' ') + 1);
    for (const std::string_view tail : {std::string_view("…"), std::string_view("...")}) {
        if (text.size() >= tail.size() &&
            text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
            text.erase(text.size() - tail.size());
        }
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "_" (GTK) and "&" (Qt) mark the next letter as the mnemonic; doubled, they stand for
        // themselves.
        if ((text[i] == '_' || text[i] == '&')) {
            if (i + 1 < text.size() && text[i + 1] == text[i]) {
                plain += text[i];
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    std::string folded;
    icu::UnicodeString::fromUTF8(plain).foldCase().toUTF8String(folded);
    const auto first = folded.find_first_not_of(' ');
    const auto last = folded.find_last_not_of(' ');
    return first == std::string::npos ? "" : folded.substr(first, last - first + 1);
}

// The first object under `root`, breadth first, whose role is `role`.
AtspiAccessible* appsFindRole(AtspiAccessible* root, std::string_view role, int limit) {
    std::vector<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(root))};
    std::size_t head = 0;
    AtspiAccessible* found = nullptr;
    while (head < queue.size() && !found && static_cast<int>(head) < limit) {
        AtspiAccessible* next = queue[head++];
        if (appsRoleName(next) == role) {
            found = static_cast<AtspiAccessible*>(g_object_ref(next));
            break;
        }
        for (AtspiAccessible* child : appsChildren(next)) {
            queue.push_back(child);
        }
    }
    appsUnrefAll(queue);
    return found;
}

// The child of a menu (or of the menu bar) titled `title`, looking through the unnamed menu
// object some toolkits put between a menu item and its items.
AtspiAccessible* appsMenuChild(AtspiAccessible* menu, const std::string& title) {
    AtspiAccessible* found = nullptr;
    std::vector<AtspiAccessible*> level = appsChildren(menu);
    for (int hop = 0; hop < 2 && !found; ++hop) {
        std::vector<AtspiAccessible*> deeper;
        for (AtspiAccessible* child : level) {
            if (!found && menuTitleKey(appsName(child)) == title) {
                found = static_cast<AtspiAccessible*>(g_object_ref(child));
            }
            if (!found && hop == 0 && appsRoleName(child) == "menu" && appsName(child).empty()) {
                for (AtspiAccessible* item : appsChildren(child)) {
                    deeper.push_back(item);
                }
            }
        }
        appsUnrefAll(level);
        level = std::move(deeper);
    }
    appsUnrefAll(level);
    return found;
}

}  // namespace tovin::driver
