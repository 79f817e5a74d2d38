#include "AppTools.h"

#include <atspi/atspi.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "A11yReader.h"
#include "McpServer.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace tovin::driver {

// The last tree read of one window, handed out again while its app reports no change.
struct AppsKeptTree {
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
    AtspiEventListener* listener = nullptr;
};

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

// The names of the actions an object offers; none when it lists no Action interface.
std::vector<std::string> appsActionNames(AtspiAccessible* object) {
    std::vector<std::string> names;
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action) {
        return names;
    }
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        names.push_back(appsTakeString(atspi_action_get_action_name(action, i, &error)));
        g_clear_error(&error);
    }
    g_object_unref(action);
    return names;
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

bool appsDoAction(AtspiAccessible* object, int index) {
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action) {
        return false;
    }
    GError* error = nullptr;
    const bool done = atspi_action_do_action(action, index, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return done;
}

// The frame of `app` that shows the X11 window: the one titled alike, else the first.
AtspiAccessible* appsFrameFor(AtspiAccessible* app, const WindowInfo& window) {
    AtspiAccessible* chosen = nullptr;
    for (AtspiAccessible* child : appsChildren(app)) {
        if (!chosen || (appsName(child) == window.title && appsName(chosen) != window.title)) {
            if (chosen) {
                g_object_unref(chosen);
            }
            chosen = child;
        } else {
            g_object_unref(child);
        }
    }
    if (!chosen) {
        throw ToolFailure("The app shows no accessible window.");
    }
    return chosen;
}

struct AppElement {
    int index = 0;
    int parent = -1;
    int depth = 0;
    std::string role, subrole, label, help, token;
    std::vector<std::string> actions;
};

}  // namespace

std::pair<std::string, std::string> axRoleFor(std::string_view atspiRole) {
    static const std::map<std::string, std::string, std::less<>> known = {
        {"push button", "AXButton"},      {"button", "AXButton"},    {"text", "AXTextField"},
        {"entry", "AXTextField"},         {"menu bar", "AXMenuBar"}, {"menu", "AXMenu"},
        {"menu item", "AXMenuItem"},      {"table row", "AXRow"},    {"table cell", "AXCell"},
        {"file chooser", "AXFileChooser"}};
    if (atspiRole == "password text") {
        return {"AXTextField", "AXSecureTextField"};
    }
    if (const auto found = known.find(atspiRole); found != known.end()) {
        return {found->second, ""};
    }
    std::string role = "AX";
    bool upper = true;
    for (const char c : atspiRole) {
        if (c == ' ' || c == '-' || c == '_') {
            upper = true;
            continue;
        }
        role += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return {role, ""};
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

std::string execProgram(std::string_view exec) {
    std::string program;
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') {
        ++i;
    }
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                ++i;
            }
            program += exec[i];
        }
    } else {
        while (i < exec.size() && exec[i] != ' ') {
            program += exec[i++];
        }
    }
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

namespace {

struct AppsEntry {
    std::string id, name, exec, wmClass;
    std::filesystem::path file;
};

// Every visible desktop entry, the first found of each id winning.
std::vector<AppsEntry> appsListEntries() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else if (home && *home) {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty()) {
            folders.emplace_back(std::filesystem::path(dir) / "applications");
        }
    }
    std::set<std::string> seen;
    std::vector<AppsEntry> entries;
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
            const auto path = item.path();
            if (path.extension() != ".desktop" || !seen.insert(path.stem().string()).second) {
                continue;
            }
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
            if (!info) {
                continue;
            }
            if (!g_desktop_app_info_get_nodisplay(info) &&
                !g_desktop_app_info_get_is_hidden(info)) {
                AppsEntry entry;
                entry.id = path.stem().string();
                entry.name = DesktopEntries::name(path).value_or(entry.id);
                const char* exec = g_app_info_get_executable(G_APP_INFO(info));
                entry.exec = exec ? execProgram(exec) : "";
                const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
                entry.wmClass = wmClass ? wmClass : "";
                entry.file = path;
                entries.push_back(std::move(entry));
            }
            g_object_unref(info);
        }
    }
    return entries;
}

struct AppsProcess {
    std::int64_t pid = 0;
    std::string launchedFile;  // GIO_LAUNCHED_DESKTOP_FILE
    std::string program;       // the file name of its executable
};

std::vector<AppsProcess> appsListProcesses() {
    std::vector<AppsProcess> processes;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = item.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        AppsProcess process;
        process.pid = std::stoll(name);
        std::ifstream environ(item.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            constexpr std::string_view key = "GIO_LAUNCHED_DESKTOP_FILE=";
            if (variable.starts_with(key)) {
                process.launchedFile = variable.substr(key.size());
            }
        }
        std::ifstream cmdline(item.path() / "cmdline", std::ios::binary);
        std::string first;
        std::getline(cmdline, first, '\0');
        if (first.empty()) {
            continue;  // kernel threads and zombies
        }
        process.program = execProgram(first);
        processes.push_back(std::move(process));
    }
    return processes;
}

// The pid of the entry's running process: by the desktop file it was launched from, then by its
// window class, then by its program. Only processes with a window count for the last two.
std::optional<std::int64_t> appsRunningPid(const AppsEntry& entry,
                                           const std::vector<AppsProcess>& processes,
                                           const std::map<std::int64_t, std::string>& classes) {
    for (const AppsProcess& process : processes) {
        if (!process.launchedFile.empty() &&
            std::filesystem::path(process.launchedFile).stem() == entry.id) {
            return process.pid;
        }
    }
    const std::string wanted = entry.wmClass.empty() ? entry.id : entry.wmClass;
    for (const auto& [pid, windowClass] : classes) {
        if (!windowClass.empty() && g_ascii_strcasecmp(windowClass.c_str(), wanted.c_str()) == 0) {
            return pid;
        }
    }
    if (!entry.exec.empty()) {
        for (const AppsProcess& process : processes) {
            if (process.program == entry.exec && classes.contains(process.pid)) {
                return process.pid;
            }
        }
    }
    return std::nullopt;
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

// The centre of an object on the screen; nothing when it shows no extents.
std::optional<std::pair<int, int>> appsCentre(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) {
        return std::nullopt;
    }
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_clear_error(&error);
    g_object_unref(component);
    if (!rect) {
        return std::nullopt;
    }
    std::optional<std::pair<int, int>> centre;
    if (rect->width > 0 && rect->height > 0) {
        centre = std::pair{rect->x + rect->width / 2, rect->y + rect->height / 2};
    }
    g_free(rect);
    return centre;
}

// Presses an object by its action, or clicks its centre when it offers none.
void appsPress(AtspiAccessible* object, X11Input& input) {
    if (const auto action = appsPressAction(appsActionNames(object))) {
        if (appsDoAction(object, *action)) {
            return;
        }
    }
    const auto centre = appsCentre(object);
    if (!centre) {
        throw ToolFailure("The element can be neither pressed nor clicked.");
    }
    input.click(centre->first, centre->second);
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

// The first object under `root`, breadth first, whose role is `role`.
AtspiAccessible* appsFindRole(AtspiAccessible* root, std::string_view role, int limit = 2000) {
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

}  // namespace

namespace {

bool appsIsTable(const std::string& role) {
    return role == "table" || role == "tree table";
}

// Reads the window's tree afresh: level by level, each level's objects read together, at most
// `maxElements` objects. A table whose toolkit lists no row objects gets rows made from its Table
// interface, each the parent of its cells and labelled by its row header. The elements come out
// in document order, the tokens handed out are kept for the tools that act on them.
AppsKeptTree appsReadTree(AccessibleApps::State& state, const std::string& bus,
                          const WindowInfo& window, int maxElements) {
    A11yReader& reader = state.reader;
    // The frame that shows the X11 window: the one titled alike, else the first.
    const std::vector<A11yNode> roots = reader.read({A11yReader::root(bus)});
    const std::vector<A11yNode> frames = reader.read(roots.front().children);
    if (frames.empty()) {
        throw ToolFailure("The app shows no accessible window.");
    }
    const auto titled = std::find_if(frames.begin(), frames.end(), [&](const A11yNode& frame) {
        return frame.name == window.title;
    });
    const A11yNode& frame = titled != frames.end() ? *titled : frames.front();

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
            element.role = "AXRow";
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
        std::tie(element.role, element.subrole) = axRoleFor(node.role);
        element.label = node.name;
        element.help = node.description;
        for (const std::string& action : node.actions) {
            element.actions.push_back(action == "click" || action == "press" || action == "activate"
                                          ? "AXPress"
                                          : action);
        }
        // GTK gives a menu bar's titles the menu role, Qt the menu item role.
        if ((element.role == "AXMenuItem" || element.role == "AXMenu") && next.parent >= 0 &&
            elements[static_cast<std::size_t>(next.parent)].role == "AXMenuBar") {
            element.role = "AXMenuBarItem";
        }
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
    kept.bus = bus;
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
