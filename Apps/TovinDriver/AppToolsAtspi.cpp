#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "AppToolsParts.h"
#include "McpServer.h"
#include "X11Desktop.h"

namespace tovin::driver {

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
                        state->changed.insert(object->app->bus_name);
                        ++state->reports[object->app->bus_name];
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

std::string appsToken(const A11yRef& object) {
    return object.bus + ":" + object.path;
}

// The token of a table row made from the Table interface: its table's, marked with its index.
std::string appsToken(const std::string& tableToken, int rowIndex) {
    return tableToken + "#row" + std::to_string(rowIndex);
}

struct AppElement {
    int index = 0;
    int parent = -1;
    int depth = 0;
    std::string role, subrole, label, help, token;
    std::vector<std::string> actions;
};

bool appsIsTable(const std::string& role) {
    return role == "table" || role == "tree table";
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

// The application object of `pid` on the accessibility bus. A Qt app registers only after the
// first client looks, so it is waited for up to two seconds.
AtspiAccessible* appsFindApplication(std::int64_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (true) {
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
                g_object_unref(desktop);
                return app;
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        if (std::chrono::steady_clock::now() >= deadline) {
            throw ToolFailure("Process " + std::to_string(pid) + " shows no accessible app.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The index of the first of click, press and activate the object offers.
std::optional<int> appsPressAction(const std::vector<std::string>& names) {
    for (const char* wanted : {"click", "press", "activate"}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == wanted) {
                return static_cast<int>(i);
            }
        }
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
        std::vector<A11yNode> nodes = reader.read({*own});
        if (!nodes.empty() && !nodes.front().role.empty()) {
            return std::move(nodes.front());
        }
        throw ToolFailure("The window is gone; look at the app again.");
    }
    const std::vector<A11yNode> roots = reader.read({A11yReader::root(bus)});
    std::vector<A11yNode> frames = reader.read(roots.front().children);
    if (frames.empty()) {
        throw ToolFailure("The app shows no accessible window.");
    }
    const auto titled = std::find_if(frames.begin(), frames.end(), [&](const A11yNode& frame) {
        return frame.name == window.title;
    });
    return std::move(titled != frames.end() ? *titled : frames.front());
}

std::string menuTitleKey(std::string_view title) {
    std::string text(title);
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

// Reads the window's tree afresh: level by level, each level's objects read together, at most
// `maxElements` objects. A table whose toolkit lists no row objects gets rows made from its Table
// interface, each the parent of its cells and labelled by its row header. The elements come out
// in document order, the tokens handed out are kept for the tools that act on them.
AppsKeptTree appsReadTree(AccessibleApps::State& state, const A11yNode& frame,
                          const WindowInfo& window, int maxElements) {
    A11yReader& reader = state.reader;
    std::map<A11yRef, A11yNode> read;
    std::map<A11yRef, std::vector<A11yTableRow>> rowsOf;
    read.emplace(frame.ref, frame);
    std::vector<A11yRef> tablesBefore;  // the tables of the level before, whose children are read
    std::vector<A11yRef> level = frame.children;
    if (appsIsTable(frame.role)) {
        tablesBefore.push_back(frame.ref);
    }
    const auto budget = static_cast<std::size_t>(std::max(maxElements, 1));
    while (!level.empty() || !tablesBefore.empty()) {
        std::vector<A11yRef> fresh;
        for (const A11yRef& ref : level) {
            if (!read.contains(ref) && read.size() + fresh.size() < budget) {
                fresh.push_back(ref);
            }
        }
        std::vector<A11yRef> tables;
        for (A11yNode& node : reader.read(fresh)) {
            if (appsIsTable(node.role)) {
                tables.push_back(node.ref);
            }
            const A11yRef ref = node.ref;
            read.emplace(ref, std::move(node));
        }
        // Tables whose rows are not objects of their own.
        std::vector<A11yRef> rowless;
        for (const A11yRef& table : tablesBefore) {
            const A11yNode& node = read.at(table);
            const bool hasRows =
                std::any_of(node.children.begin(), node.children.end(), [&](const A11yRef& child) {
                    const auto found = read.find(child);
                    return found != read.end() && found->second.role == "table row";
                });
            if (!hasRows) {
                rowless.push_back(table);
            }
        }
        std::vector<A11yRef> next;
        if (!rowless.empty()) {
            const int room = static_cast<int>(budget - std::min(budget, read.size()));
            const auto rows = reader.tableRows(rowless, room);
            for (std::size_t t = 0; t < rowless.size(); ++t) {
                for (const A11yTableRow& row : rows[t]) {
                    next.insert(next.end(), row.cells.begin(), row.cells.end());
                }
                rowsOf[rowless[t]] = rows[t];
            }
        }
        for (const A11yRef& ref : fresh) {
            const A11yNode& node = read.at(ref);
            next.insert(next.end(), node.children.begin(), node.children.end());
        }
        if (read.size() >= budget) {
            next.clear();
            tables.clear();
        }
        level = std::move(next);
        tablesBefore = std::move(tables);
    }

    // Document order: a stack of (object, parent index, depth), children pushed reversed. A row
    // made from a table's Table interface has no object of its own: it stands for its first cell
    // when acted on, and carries its cells as children.
    struct Pending {
        std::optional<A11yRef> object;
        int parent;
        int depth;
        std::optional<A11yTableRow> row;
    };
    std::vector<AppElement> elements;
    std::map<std::string, A11yRef> tokens;
    std::vector<Pending> stack;
    stack.push_back({frame.ref, -1, 0, std::nullopt});
    while (!stack.empty() && static_cast<int>(elements.size()) < maxElements) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        AppElement element;
        element.index = static_cast<int>(elements.size());
        element.parent = next.parent;
        element.depth = next.depth;
        if (next.row) {
            element.role = "table row";
            element.label = next.row->label;
            element.token =
                appsToken(elements[static_cast<std::size_t>(next.parent)].token, element.index);
            for (auto cell = next.row->cells.rbegin(); cell != next.row->cells.rend(); ++cell) {
                stack.push_back({*cell, element.index, next.depth + 1, std::nullopt});
            }
            if (!next.row->cells.empty()) {
                tokens[element.token] = next.row->cells.front();
            }
            elements.push_back(std::move(element));
            continue;
        }
        const auto found = read.find(*next.object);
        if (found == read.end()) {
            continue;  // beyond the budget
        }
        const A11yNode& node = found->second;
        element.role = node.role;
        element.label = node.name;
        element.help = node.description;
        element.actions = node.actions;
        element.token = appsToken(node.ref);
        const auto rows = rowsOf.find(node.ref);
        if (rows != rowsOf.end()) {
            for (auto row = rows->second.rbegin(); row != rows->second.rend(); ++row) {
                stack.push_back({std::nullopt, element.index, next.depth + 1, *row});
            }
        }
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            // The rows carry the cells and their headers label them.
            if (rows != rowsOf.end() && !rows->second.empty()) {
                const auto read_child = read.find(*child);
                const std::string childRole =
                    read_child != read.end() ? read_child->second.role : std::string();
                if (childRole == "table cell" || childRole == "row header" ||
                    childRole == "table row header") {
                    continue;
                }
            }
            stack.push_back({*child, element.index, next.depth + 1, std::nullopt});
        }
        tokens[element.token] = node.ref;
        elements.push_back(std::move(element));
    }
    for (auto& [token, object] : tokens) {
        state.tokens[token] = object;
    }

    AppsKeptTree kept;
    kept.window = window.windowId;
    kept.maxElements = maxElements;
    kept.bus = frame.ref.bus;
    kept.elements = nlohmann::json::array();
    kept.outline = "window_id=" + std::to_string(window.windowId) + "\n";
    for (const AppElement& element : elements) {
        kept.elements.push_back(
            {{"element_index", element.index},
             {"element_token", element.token},
             {"role", element.role},
             {"subrole", element.subrole},
             {"label", element.label},
             {"help", element.help},
             {"parent_index",
              element.parent < 0 ? nlohmann::json(nullptr) : nlohmann::json(element.parent)},
             {"actions", element.actions}});
        kept.outline += std::string(static_cast<std::size_t>(element.depth) * 2, ' ') + "- [" +
                        std::to_string(element.index) + "] " + element.role;
        if (!element.label.empty()) {
            kept.outline += " (" + element.label + ")";
        }
        kept.outline += "\n";
    }
    return kept;
}

}  // namespace tovin::driver
