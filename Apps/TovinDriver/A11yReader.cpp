#include "A11yReader.h"

#include "Screen/BusSignal.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace tovin::driver {

namespace {

constexpr int kA11yCallTimeoutMs = 3000;
// An object with more children than this is not asked for them: a spreadsheet says it has
// millions of cells, and its part on the screen is read through its Table interface instead.
constexpr int kA11yMostChildren = 1000;
// An object that makes its children as they are asked for (it manages its descendants) is asked
// for them only when they are this few: a word processor's page has its paragraphs on the screen
// as children, a sheet or a long list has too many.
constexpr int kA11yMostManagedChildren = 200;
// The most of a field's or document's text that a reading takes.
constexpr int kA11yLongestText = 4000;
// A large table's part on the screen, where its corners can't be found: at most this many.
constexpr int kA11yMostColumns = 26;
constexpr int kA11yShownRows = 60;
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kTable[] = "org.a11y.atspi.Table";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kSelection[] = "org.a11y.atspi.Selection";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// The address of the accessibility bus, asked of the session bus.
std::string a11yBusAddress() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (session == nullptr) {
        g_clear_error(&error);
        throw std::runtime_error("The accessibility bus is not connected.");
    }
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(session);
    if (reply == nullptr) {
        g_clear_error(&error);
        throw std::runtime_error("The accessibility bus is not connected.");
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string found = address != nullptr ? address : "";
    g_variant_unref(reply);
    if (found.empty()) {
        throw std::runtime_error("The accessibility bus is not connected.");
    }
    return found;
}

A11yRef a11yRefOf(GVariant* pair) {
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(pair, "(&s&o)", &bus, &path);
    return A11yRef{bus != nullptr ? bus : "", path != nullptr ? path : ""};
}

// The object an answer of type "((so))" names; none for the null object.
std::optional<A11yRef> a11yObjectIn(GVariant* reply) {
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* pair = g_variant_get_child_value(reply, 0);
    A11yRef ref = a11yRefOf(pair);
    g_variant_unref(pair);
    if (ref.bus.empty() || ref.path == "/org/a11y/atspi/null") {
        return std::nullopt;
    }
    return ref;
}

// The reply's first value, out of the variant a property comes boxed in; the caller unrefs it.
GVariant* a11yFirstValue(GVariant* reply) {
    GVariant* value = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

std::string a11yStringIn(GVariant* reply) {
    if (reply == nullptr) {
        return {};
    }
    GVariant* value = a11yFirstValue(reply);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : "";
    g_variant_unref(value);
    return text;
}

std::optional<std::int32_t> a11yIntegerIn(GVariant* reply) {
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* value = a11yFirstValue(reply);
    std::optional<std::int32_t> number;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        number = g_variant_get_int32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        number = static_cast<std::int32_t>(g_variant_get_uint32(value));
    }
    g_variant_unref(value);
    return number;
}

std::optional<double> a11yNumberIn(GVariant* reply) {
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* value = a11yFirstValue(reply);
    std::optional<double> number;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        number = g_variant_get_double(value);
    }
    g_variant_unref(value);
    return number;
}

// The roles whose text a person reads as what they hold: fields, documents, a sheet's cells, a
// calculator's display. A password field's text is counted, never read.
bool a11yHoldsText(const std::string& role) {
    static const std::set<std::string, std::less<>> roles{
        "text",      "entry",         "password text", "spin button", "combo box", "table cell",
        "paragraph", "document text", "editbar",       "terminal",    "heading",   "caption"};
    return roles.contains(role);
}

// The roles whose number is what they show.
bool a11yHoldsValue(const std::string& role) {
    static const std::set<std::string, std::less<>> roles{"spin button", "slider", "progress bar",
                                                          "dial", "level bar"};
    return roles.contains(role);
}

// libatspi's name of the role in a "(u)" answer ("push button"); empty for no answer.
std::string a11yRoleIn(GVariant* reply) {
    if (reply == nullptr) {
        return {};
    }
    guint32 role = 0;
    g_variant_get(reply, "(u)", &role);
    gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// The state set of a "(au)" answer as one bit set; none for no answer.
std::optional<std::uint64_t> a11yStatesIn(GVariant* reply) {
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariantIter* words = nullptr;
    g_variant_get(reply, "(au)", &words);
    std::uint64_t bits = 0;
    guint32 word = 0;
    for (int index = 0; index < 2 && g_variant_iter_next(words, "u", &word); ++index) {
        bits |= static_cast<std::uint64_t>(word) << (32 * index);
    }
    g_variant_iter_free(words);
    return bits;
}

// Appends the objects of a "(a(so))" answer; nothing for none.
void a11yChildrenIn(GVariant* reply, std::vector<A11yRef>& children) {
    if (reply == nullptr) {
        return;
    }
    GVariant* list = g_variant_get_child_value(reply, 0);
    const gsize count = g_variant_n_children(list);
    for (gsize c = 0; c < count; ++c) {
        GVariant* pair = g_variant_get_child_value(list, c);
        children.push_back(a11yRefOf(pair));
        g_variant_unref(pair);
    }
    g_variant_unref(list);
}

}  // namespace

// One method call of a batch and, once answered, its reply (none when it failed).
struct A11yReader::Call {
    A11yRef ref;
    const char* interface;
    const char* method;
    GVariant* parameters;  // floating; taken by the call
    const char* replyType;
    GVariant* reply = nullptr;
    // In a walk: the object it is for, what it asks (an A11yAsk) and which of several.
    std::size_t owner = 0;
    int ask = 0;
    int index = 0;

    static Call get(const A11yRef& ref, const char* interface, const char* property) {
        return Call{ref, kProperties, "Get", g_variant_new("(ss)", interface, property), "(v)"};
    }
    ~Call() {
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        if (parameters != nullptr) {
            g_variant_unref(g_variant_ref_sink(parameters));  // never sent
        }
    }
    Call(A11yRef r, const char* i, const char* m, GVariant* p, const char* t)
        : ref(std::move(r)), interface(i), method(m), parameters(p), replyType(t) {}
    Call(Call&& other) noexcept
        : ref(std::move(other.ref)),
          interface(other.interface),
          method(other.method),
          parameters(std::exchange(other.parameters, nullptr)),
          replyType(other.replyType),
          reply(std::exchange(other.reply, nullptr)),
          owner(other.owner),
          ask(other.ask),
          index(other.index) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call& operator=(Call&&) = delete;
};

namespace {

// Sends `call` on `route` without waiting (on an app's own connection it names no destination);
// its serial, or none when the connection refused it. The call's parameters are consumed.
std::optional<guint32> a11ySend(GDBusConnection* route, GDBusConnection* bus,
                                A11yReader::Call& call) {
    GDBusMessage* message =
        g_dbus_message_new_method_call(route != bus ? nullptr : call.ref.bus.c_str(),
                                       call.ref.path.c_str(), call.interface, call.method);
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    if (GVariant* parameters = std::exchange(call.parameters, nullptr)) {
        g_dbus_message_set_body(message, parameters);
    }
    guint32 serial = 0;
    const bool sent = g_dbus_connection_send_message(route, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                     &serial, nullptr) != FALSE;
    g_object_unref(message);
    return sent ? std::optional<guint32>(serial) : std::nullopt;
}

}  // namespace

bool A11yNode::has(const std::string& interface) const {
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

bool A11yNode::hasState(int state) const {
    return states && (*states >> static_cast<unsigned>(state) & 1U) != 0;
}

A11yReader::A11yReader() = default;

A11yReader::~A11yReader() {
    for (auto& [bus, direct] : direct_) {
        if (direct != nullptr) {
            g_object_unref(direct);
        }
    }
    if (connection_ != nullptr) {
        g_object_unref(connection_);
    }
}

A11yRef A11yReader::root(const std::string& bus) {
    return A11yRef{bus, "/org/a11y/atspi/accessible/root"};
}

GDBusConnection* A11yReader::connection() {
    if (connection_ == nullptr) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            a11yBusAddress().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) {
            g_clear_error(&error);
            throw std::runtime_error("The accessibility bus is not connected.");
        }
    }
    return connection_;
}

GDBusConnection* A11yReader::direct(const std::string& bus) {
    if (const auto known = direct_.find(bus); known != direct_.end()) {
        if (known->second == nullptr || !g_dbus_connection_is_closed(known->second)) {
            return known->second;
        }
        // The app went away or closed its end: ask again, it may be another app by now.
        g_object_unref(known->second);
        direct_.erase(known);
    }
    GDBusConnection* found = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection(), bus.c_str(), root(bus).path.c_str(), "org.a11y.atspi.Application",
        "GetApplicationBusAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kA11yCallTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) {
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        if (address != nullptr && *address != '\0') {
            found = g_dbus_connection_new_for_address_sync(
                address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
        }
        g_variant_unref(reply);
    }
    direct_[bus] = found;
    return found;
}

bool A11yReader::answersGetAll(const std::string& bus) {
    if (const auto known = getAll_.find(bus); known != getAll_.end()) {
        return known->second;
    }
    // Only GTK's bridge is known to answer it; Qt 6.4 apps end on it.
    const bool answers = toolkit(bus) == "gtk";
    getAll_[bus] = answers;
    return answers;
}

// The calls of one batch still waiting for their answers, by connection and serial. Shared with
// the connections' filters, which run on GDBus's own thread and may outlive the batch by a
// moment (a filter removed while it runs finishes first): all under `mutex`.
struct A11yReader::Batch : std::enable_shared_from_this<A11yReader::Batch> {
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::pair<GDBusConnection*, guint32>, Call*> waiting;
    // The calls answered and not yet taken, and those not sent; the waiter is woken once, for
    // the last answer: a wake-up for each would cost more than the answers that come meanwhile.
    std::vector<Call*> ready;
};

namespace {

struct A11yFilter {
    std::shared_ptr<A11yReader::Batch> batch;
};

// Takes the answers to the batch's calls as they are read, before GDBus would look for a caller
// waiting on them (there is none): no task, no source and no wake-up per answer, one wake-up for
// the last.
GDBusMessage* a11yTakeAnswer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                             gpointer data) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (!incoming ||
        (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR)) {
        return message;
    }
    A11yReader::Batch& batch = *static_cast<A11yFilter*>(data)->batch;
    std::lock_guard lock(batch.mutex);
    const auto found = batch.waiting.find({connection, g_dbus_message_get_reply_serial(message)});
    if (found == batch.waiting.end()) {
        return message;
    }
    A11yReader::Call& call = *found->second;
    GVariant* body = g_dbus_message_get_body(message);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body != nullptr &&
        g_variant_is_of_type(body, G_VARIANT_TYPE(call.replyType))) {
        call.reply = g_variant_ref(body);
    }
    batch.waiting.erase(found);
    batch.ready.push_back(&call);
    if (batch.waiting.empty()) {
        batch.answered.notify_one();
    }
    g_object_unref(message);
    return nullptr;
}

}  // namespace

void A11yReader::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline;
    late_ = false;
}

void A11yReader::callAll(std::vector<Call>& calls) {
    if (calls.empty()) {
        return;
    }
    auto wait = std::chrono::milliseconds(kA11yCallTimeoutMs);
    if (deadline_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline_ - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            late_ = true;  // unanswered, as calls to an app that doesn't answer are
            return;
        }
        wait = std::min(wait, left);
    }
    GDBusConnection* bus = connection();
    std::vector<GDBusConnection*> routes;
    routes.reserve(calls.size());
    for (const Call& call : calls) {
        GDBusConnection* own = direct(call.ref.bus);
        routes.push_back(own != nullptr ? own : bus);
    }
    auto batch = std::make_shared<Batch>();
    std::map<GDBusConnection*, guint> filters;
    for (GDBusConnection* route : routes) {
        if (!filters.contains(route)) {
            filters[route] = g_dbus_connection_add_filter(
                route, a11yTakeAnswer, new A11yFilter{batch},
                [](gpointer data) { delete static_cast<A11yFilter*>(data); });
        }
    }
    {
        // Every call is known to the filter before its answer can be read.
        std::lock_guard lock(batch->mutex);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Call& call = calls[i];
            if (const auto serial = a11ySend(routes[i], bus, call)) {
                batch->waiting[{routes[i], *serial}] = &call;
            }
        }
    }
    {
        // The batch waits at most the time-out after its calls went out.
        std::unique_lock lock(batch->mutex);
        const bool answered =
            batch->answered.wait_for(lock, wait, [&] { return batch->waiting.empty(); });
        if (!answered && deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
            late_ = true;
        }
        batch->waiting.clear();  // a late answer is dropped by the filter
    }
    for (const auto& [route, filter] : filters) {
        g_dbus_connection_remove_filter(route, filter);
    }
}

namespace {

// What a call of a reading asks, and so what its answer fills in.
enum class A11yAsk {
    role,
    interfaces,
    states,
    properties,
    name,
    description,
    childCount,
    children,
    box,
    actionCount,
    actionName,
    textLength,
    text,
    value
};

// The first calls of an object: what the rest of its calls depend on.
bool a11yIsFirst(A11yAsk ask) {
    return ask == A11yAsk::role || ask == A11yAsk::interfaces || ask == A11yAsk::states ||
           ask == A11yAsk::properties ||
           ask == A11yAsk::childCount;  // with the name and description where GetAll isn't used
}

// The calls a visit waits for: what tells whether the object shows and what it holds.
bool a11yIsShape(A11yAsk ask) {
    return ask == A11yAsk::children || ask == A11yAsk::box || ask == A11yAsk::name ||
           ask == A11yAsk::description;
}

}  // namespace

// One object being read: what is known of it, and how many of its calls are still out.
struct A11yReader::Reading {
    A11yNode node;
    bool whole = false;  // its app answers Properties.GetAll
    int firstLeft = 0;
    int shapeLeft = 0;
    bool visited = false;
    bool early = false;  // its children and place asked with its first calls
};

std::vector<A11yNode> A11yReader::read(const std::vector<A11yRef>& refs) {
    return walk(refs, nullptr);
}

std::vector<A11yNode> A11yReader::readWindows(const std::vector<A11yRef>& refs) {
    return walk(refs, nullptr, true);
}

std::vector<A11yNode> A11yReader::walk(const std::vector<A11yRef>& refs, const Visit& visit,
                                       bool windows) {
    // Per object: its role, interfaces and states, and its Accessible properties in one call
    // where the app answers that, else its name, description and child count one by one. Once
    // those are in: its children, its place, its actions' count, its text's length and its
    // number, asked only of what offers them; then its actions' names and its text. An object is
    // visited once its children and place are in, and the children it gives go out with the
    // next calls, with what is still to ask of the objects before: the calls of several levels
    // share each wait, and an object's text or actions hold no level up.
    std::deque<Reading> readings;
    std::deque<Call> calls;
    std::vector<Call*> unsent;
    std::set<A11yRef> begun;
    const auto ask = [&](std::size_t owner, A11yAsk what, Call call, int index = 0) {
        Call& made = calls.emplace_back(std::move(call));
        made.owner = owner;
        made.ask = static_cast<int>(what);
        made.index = index;
        unsent.push_back(&made);
        if (a11yIsFirst(what)) {
            ++readings[owner].firstLeft;
        } else if (a11yIsShape(what)) {
            ++readings[owner].shapeLeft;
        }
    };
    const auto begin = [&](const A11yRef& ref, bool early) {
        const std::size_t owner = readings.size();
        Reading& reading = readings.emplace_back();
        reading.node.ref = ref;
        reading.whole = answersGetAll(ref.bus);
        reading.early = early;
        if (early) {
            ask(owner, A11yAsk::children,
                Call(ref, kAccessible, "GetChildren", nullptr, "(a(so))"));
            ask(owner, A11yAsk::box,
                Call(ref, kComponent, "GetExtents",
                     g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_WINDOW)),
                     "((iiii))"));
        }
        ask(owner, A11yAsk::role, Call(ref, kAccessible, "GetRole", nullptr, "(u)"));
        ask(owner, A11yAsk::interfaces, Call(ref, kAccessible, "GetInterfaces", nullptr, "(as)"));
        ask(owner, A11yAsk::states, Call(ref, kAccessible, "GetState", nullptr, "(au)"));
        if (reading.whole) {
            ask(owner, A11yAsk::properties,
                Call(ref, kProperties, "GetAll", g_variant_new("(s)", kAccessible), "(a{sv})"));
        } else {
            ask(owner, A11yAsk::name, Call::get(ref, kAccessible, "Name"));
            ask(owner, A11yAsk::description, Call::get(ref, kAccessible, "Description"));
            ask(owner, A11yAsk::childCount, Call::get(ref, kAccessible, "ChildCount"));
        }
    };
    // What an object's first answers leave to ask.
    const auto afterFirst = [&](std::size_t owner) {
        A11yNode& node = readings[owner].node;
        const bool early = readings[owner].early;
        if (early) {
            // Its children and place were asked with its first calls.
        } else if (node.childCount < 0) {
            // Not told: asked for, as before the count was known.
            ask(owner, A11yAsk::children,
                Call(node.ref, kAccessible, "GetChildren", nullptr, "(a(so))"));
        } else if (node.childCount > 0) {
            if (node.childCount > kA11yMostChildren ||
                (node.hasState(ATSPI_STATE_MANAGES_DESCENDANTS) &&
                 node.childCount > kA11yMostManagedChildren)) {
                node.childrenLeft = true;
            } else {
                ask(owner, A11yAsk::children,
                    Call(node.ref, kAccessible, "GetChildren", nullptr, "(a(so))"));
            }
        }
        if (node.has(kAction)) {
            ask(owner, A11yAsk::actionCount, Call::get(node.ref, kAction, "NActions"));
        }
        if (node.has(kComponent) && !early) {
            ask(owner, A11yAsk::box,
                Call(node.ref, kComponent, "GetExtents",
                     g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_WINDOW)),
                     "((iiii))"));
        }
        if (node.has(kText) && a11yHoldsText(node.role)) {
            ask(owner, A11yAsk::textLength, Call::get(node.ref, kText, "CharacterCount"));
        }
        if (node.has(kValue) && a11yHoldsValue(node.role)) {
            ask(owner, A11yAsk::value, Call::get(node.ref, kValue, "CurrentValue"));
        }
    };
    const auto answered = [&](Call& call) {
        const std::size_t owner = call.owner;
        A11yNode& node = readings[owner].node;
        const auto what = static_cast<A11yAsk>(call.ask);
        switch (what) {
            case A11yAsk::role:
                node.role = a11yRoleIn(call.reply);
                break;
            case A11yAsk::interfaces:
                if (call.reply != nullptr) {
                    GVariantIter* names = nullptr;
                    g_variant_get(call.reply, "(as)", &names);
                    const gchar* interface = nullptr;
                    while (g_variant_iter_next(names, "&s", &interface)) {
                        node.interfaces.emplace_back(interface);
                    }
                    g_variant_iter_free(names);
                }
                break;
            case A11yAsk::states:
                node.states = a11yStatesIn(call.reply);
                break;
            case A11yAsk::properties:
                if (call.reply != nullptr) {
                    GVariant* properties = g_variant_get_child_value(call.reply, 0);
                    const gchar* text = nullptr;
                    if (g_variant_lookup(properties, "Name", "&s", &text)) {
                        node.name = text;
                    }
                    if (g_variant_lookup(properties, "Description", "&s", &text)) {
                        node.description = text;
                    }
                    gint32 count = -1;
                    g_variant_lookup(properties, "ChildCount", "i", &count);
                    node.childCount = count;
                    g_variant_unref(properties);
                } else {
                    // Some objects refuse the whole set (one of their properties fails): one
                    // by one.
                    ask(owner, A11yAsk::name, Call::get(node.ref, kAccessible, "Name"));
                    ask(owner, A11yAsk::description,
                        Call::get(node.ref, kAccessible, "Description"));
                    node.childCount = -1;
                }
                break;
            case A11yAsk::name:
                node.name = a11yStringIn(call.reply);
                break;
            case A11yAsk::description:
                node.description = a11yStringIn(call.reply);
                break;
            case A11yAsk::childCount:
                node.childCount = a11yIntegerIn(call.reply).value_or(-1);
                break;
            case A11yAsk::children:
                a11yChildrenIn(call.reply, node.children);
                node.childCount = static_cast<int>(node.children.size());
                break;
            case A11yAsk::box:
                if (call.reply != nullptr) {
                    A11yExtents box;
                    g_variant_get(call.reply, "((iiii))", &box.x, &box.y, &box.width, &box.height);
                    node.box = box;
                }
                break;
            case A11yAsk::actionCount: {
                // The actions' names, not their translated titles (which GetActions gives):
                // "click", whatever the language.
                const int count = std::clamp(a11yIntegerIn(call.reply).value_or(0), 0, 32);
                node.actions.assign(static_cast<std::size_t>(count), std::string());
                for (int index = 0; index < count; ++index) {
                    ask(owner, A11yAsk::actionName,
                        Call(node.ref, kAction, "GetName", g_variant_new("(i)", index), "(s)"),
                        index);
                }
                break;
            }
            case A11yAsk::actionName:
                node.actions[static_cast<std::size_t>(call.index)] = a11yStringIn(call.reply);
                break;
            case A11yAsk::textLength:
                node.textLength = a11yIntegerIn(call.reply);
                // A password field's characters are never read, only whether it holds any.
                if (node.textLength && *node.textLength > 0 && node.role != "password text") {
                    ask(owner, A11yAsk::text,
                        Call(node.ref, kText, "GetText",
                             g_variant_new("(ii)", 0, std::min(*node.textLength, kA11yLongestText)),
                             "(s)"));
                } else if (node.textLength && *node.textLength == 0) {
                    node.text = std::string();
                }
                break;
            case A11yAsk::text:
                if (call.reply != nullptr) {
                    node.text = a11yStringIn(call.reply);
                }
                break;
            case A11yAsk::value:
                node.value = a11yNumberIn(call.reply);
                break;
        }
        Reading& reading = readings[owner];
        if (a11yIsFirst(what) && --reading.firstLeft == 0) {
            afterFirst(owner);
        } else if (a11yIsShape(what)) {
            --reading.shapeLeft;
        }
        if (reading.firstLeft == 0 && reading.shapeLeft == 0 && !reading.visited) {
            reading.visited = true;
            if (visit) {
                for (const A11yRef& child : visit(reading.node)) {
                    if (begun.insert(child).second) {
                        begin(child, false);
                    }
                }
            }
        }
    };

    for (const A11yRef& ref : refs) {
        begun.insert(ref);
        begin(ref, windows);
    }
    auto batch = std::make_shared<Batch>();
    std::map<GDBusConnection*, guint> filters;
    // The filters go with the walk, whatever ends it: a late answer must not find its call.
    struct Unfilter {
        std::map<GDBusConnection*, guint>& filters;
        ~Unfilter() {
            for (const auto& [route, filter] : filters) {
                g_dbus_connection_remove_filter(route, filter);
            }
        }
    } unfilter{filters};
    auto lastAnswer = std::chrono::steady_clock::now();
    while (true) {
        if (!unsent.empty()) {
            send(unsent, *batch, filters);
            unsent.clear();
        }
        std::vector<Call*> ready;
        {
            std::unique_lock lock(batch->mutex);
            // Each call waits at most the time-out after the last answer came.
            auto until = lastAnswer + std::chrono::milliseconds(kA11yCallTimeoutMs);
            if (deadline_) {
                until = std::min(until, *deadline_);
            }
            const bool all =
                batch->answered.wait_until(lock, until, [&] { return batch->waiting.empty(); });
            if (!all) {
                if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
                    late_ = true;
                }
                // Unanswered, as calls to an app that doesn't answer are; a late answer is
                // dropped by the filter.
                for (const auto& [key, call] : batch->waiting) {
                    batch->ready.push_back(call);
                }
                batch->waiting.clear();
            }
            ready.swap(batch->ready);
        }
        if (ready.empty()) {
            break;  // nothing out, nothing left to ask
        }
        lastAnswer = std::chrono::steady_clock::now();
        for (Call* call : ready) {
            answered(*call);
        }
    }
    std::vector<A11yNode> nodes;
    nodes.reserve(readings.size());
    for (Reading& reading : readings) {
        nodes.push_back(std::move(reading.node));
    }
    return nodes;
}

void A11yReader::send(const std::vector<Call*>& calls, Batch& batch,
                      std::map<_GDBusConnection*, unsigned>& filters) {
    const bool due = !deadline_ || std::chrono::steady_clock::now() < *deadline_;
    GDBusConnection* bus = due ? connection() : nullptr;
    std::vector<GDBusConnection*> routes;
    if (due) {
        routes.reserve(calls.size());
        for (const Call* call : calls) {
            GDBusConnection* own = direct(call->ref.bus);
            routes.push_back(own != nullptr ? own : bus);
            if (!filters.contains(routes.back())) {
                filters[routes.back()] = g_dbus_connection_add_filter(
                    routes.back(), a11yTakeAnswer, new A11yFilter{batch.shared_from_this()},
                    [](gpointer data) { delete static_cast<A11yFilter*>(data); });
            }
        }
    } else {
        late_ = true;  // not made: unanswered, as calls to an app that doesn't answer are
    }
    // Every call is known to the filter before its answer can be read.
    std::lock_guard lock(batch.mutex);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        Call& call = *calls[i];
        const std::optional<guint32> serial = due ? a11ySend(routes[i], bus, call) : std::nullopt;
        if (serial) {
            batch.waiting[{routes[i], *serial}] = &call;
        } else {
            batch.ready.push_back(&call);
        }
    }
}

std::vector<std::vector<A11yTableRow>> A11yReader::tableRows(const std::vector<A11yRef>& tables,
                                                             int budget) {
    std::vector<Call> sizes;
    for (const A11yRef& table : tables) {
        sizes.push_back(Call::get(table, kTable, "NRows"));
        sizes.push_back(Call::get(table, kTable, "NColumns"));
    }
    callAll(sizes);
    // Which rows and columns of each table to read: all of them when they fit the budget, else
    // the part on the screen.
    std::vector<TableSpan> spans(tables.size());
    const int room = std::max(budget, 0);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const int rows = std::max(a11yIntegerIn(sizes[2 * t].reply).value_or(0), 0);
        const int columns = std::max(a11yIntegerIn(sizes[2 * t + 1].reply).value_or(0), 0);
        TableSpan& span = spans[t];
        if (static_cast<long long>(rows) * std::max(columns, 1) <= room) {
            span = TableSpan{0, rows, 0, columns};
            continue;
        }
        if (const auto shown = shownCells(tables[t], rows, columns)) {
            span = *shown;
        } else {
            span = TableSpan{0, rows, 0, std::min(columns, kA11yMostColumns)};
        }
        // Whole rows while they fit: a row's cells come before the next row's.
        span.columns = std::min(span.columns, std::max(room, 1));
        span.rows = std::min(span.rows, room / std::max(span.columns, 1));
    }
    std::vector<std::vector<A11yTableRow>> all(tables.size());
    // Per row: its header, its description, then each cell.
    std::vector<Call> cells;
    std::vector<std::size_t> firstCall(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TableSpan& span = spans[t];
        firstCall[t] = cells.size();
        all[t].resize(static_cast<std::size_t>(span.rows));
        for (int r = 0; r < span.rows; ++r) {
            const int row = span.firstRow + r;
            all[t][static_cast<std::size_t>(r)].index = row;
            all[t][static_cast<std::size_t>(r)].firstColumn = span.firstColumn;
            cells.emplace_back(tables[t], kTable, "GetRowHeader", g_variant_new("(i)", row),
                               "((so))");
            cells.emplace_back(tables[t], kTable, "GetRowDescription", g_variant_new("(i)", row),
                               "(s)");
            for (int c = 0; c < span.columns; ++c) {
                cells.emplace_back(tables[t], kTable, "GetAccessibleAt",
                                   g_variant_new("(ii)", row, span.firstColumn + c), "((so))");
            }
        }
    }
    callAll(cells);
    // The headers' names, read together.
    std::vector<Call> headerNames;
    std::vector<std::pair<std::size_t, std::size_t>> headerOwners;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::size_t columns = static_cast<std::size_t>(spans[t].columns);
        for (std::size_t row = 0; row < all[t].size(); ++row) {
            const std::size_t at = firstCall[t] + row * (2 + columns);
            A11yTableRow& entry = all[t][row];
            if (const auto header = a11yObjectIn(cells[at].reply)) {
                headerNames.push_back(Call::get(*header, kAccessible, "Name"));
                headerOwners.emplace_back(t, row);
            }
            entry.label = a11yStringIn(cells[at + 1].reply);
            for (std::size_t column = 0; column < columns; ++column) {
                if (const auto cell = a11yObjectIn(cells[at + 2 + column].reply)) {
                    entry.cells.push_back(*cell);
                }
            }
        }
    }
    callAll(headerNames);
    for (std::size_t h = 0; h < headerNames.size(); ++h) {
        const std::string name = a11yStringIn(headerNames[h].reply);
        if (!name.empty()) {
            all[headerOwners[h].first][headerOwners[h].second].label = name;
        }
    }
    for (std::vector<A11yTableRow>& rows : all) {
        for (A11yTableRow& row : rows) {
            if (row.label.empty()) {
                row.label = std::to_string(row.index + 1);
            }
        }
    }
    return all;
}

std::optional<A11yReader::TableSpan> A11yReader::shownCells(const A11yRef& table, int rows,
                                                            int columns) {
    // The cells at the top left and bottom right of the table's box are the corners of what it
    // shows; their child indexes give their rows and columns.
    const auto box = extents(table, A11yCoords::window);
    if (!box || box->width <= 4 || box->height <= 4) {
        return std::nullopt;
    }
    const auto corner = [&](int x, int y) -> std::optional<std::pair<int, int>> {
        const auto cell = objectAt(table, x, y, A11yCoords::window);
        if (!cell) {
            return std::nullopt;
        }
        const auto place = cellPlace(table, indexInParent(*cell));
        if (!place || place->first < 0 || place->second < 0) {
            return std::nullopt;
        }
        return place;
    };
    const auto first = corner(box->x + 2, box->y + 2);
    if (!first) {
        return std::nullopt;
    }
    auto last = corner(box->x + box->width - 3, box->y + box->height - 3);
    if (!last || last->first < first->first || last->second < first->second) {
        last = std::pair{std::min(rows - 1, first->first + kA11yShownRows - 1),
                         std::min(columns - 1, first->second + kA11yMostColumns - 1)};
    }
    return TableSpan{first->first, last->first - first->first + 1, first->second,
                     last->second - first->second + 1};
}

std::vector<A11yRef> A11yReader::desktopApps() {
    const A11yRef desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    std::vector<Call> top;
    top.emplace_back(desktop, kAccessible, "GetChildren", nullptr, "(a(so))");
    callAll(top);
    std::vector<A11yRef> apps;
    a11yChildrenIn(top[0].reply, apps);
    return apps;
}

A11yReader::Call A11yReader::ownerCall(const A11yRef& app) {
    return Call(A11yRef{"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus.c_str()), "(u)");
}

std::vector<A11yWindow> A11yReader::windows() {
    const std::vector<A11yRef> apps = desktopApps();
    // Per app: its process, its name and its windows.
    std::vector<Call> perApp;
    for (const A11yRef& app : apps) {
        perApp.push_back(ownerCall(app));
        perApp.push_back(Call::get(app, kAccessible, "Name"));
        perApp.emplace_back(app, kAccessible, "GetChildren", nullptr, "(a(so))");
    }
    callAll(perApp);
    std::vector<A11yWindow> windows;
    for (std::size_t a = 0; a < apps.size(); ++a) {
        std::vector<A11yRef> tops;
        a11yChildrenIn(perApp[3 * a + 2].reply, tops);
        guint32 pid = 0;
        if (perApp[3 * a].reply != nullptr) {
            g_variant_get(perApp[3 * a].reply, "(u)", &pid);
        }
        const std::string name = a11yStringIn(perApp[3 * a + 1].reply);
        for (A11yRef& ref : tops) {
            A11yWindow window;
            window.ref = std::move(ref);
            window.app = name;
            window.pid = pid;
            windows.push_back(std::move(window));
        }
    }
    // Per window: its role, title, states and box.
    std::vector<Call> perWindow;
    for (const A11yWindow& window : windows) {
        perWindow.emplace_back(window.ref, kAccessible, "GetRole", nullptr, "(u)");
        perWindow.push_back(Call::get(window.ref, kAccessible, "Name"));
        perWindow.emplace_back(window.ref, kAccessible, "GetState", nullptr, "(au)");
        perWindow.emplace_back(window.ref, kComponent, "GetExtents",
                               g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_WINDOW)),
                               "((iiii))");
    }
    callAll(perWindow);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        A11yWindow& window = windows[w];
        const Call* mine = &perWindow[4 * w];
        window.role = a11yRoleIn(mine[0].reply);
        window.name = a11yStringIn(mine[1].reply);
        window.states = a11yStatesIn(mine[2].reply).value_or(0);
        if (mine[3].reply != nullptr) {
            A11yExtents box;
            g_variant_get(mine[3].reply, "((iiii))", &box.x, &box.y, &box.width, &box.height);
            window.box = box;
        }
    }
    return windows;
}

std::vector<std::int64_t> A11yReader::applicationPids() {
    std::vector<Call> owners;
    for (const A11yRef& app : desktopApps()) {
        owners.push_back(ownerCall(app));
    }
    callAll(owners);
    std::vector<std::int64_t> pids;
    for (const Call& owner : owners) {
        if (owner.reply != nullptr) {
            guint32 pid = 0;
            g_variant_get(owner.reply, "(u)", &pid);
            pids.push_back(pid);
        }
    }
    return pids;
}

std::vector<std::string> A11yReader::interfaces(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kAccessible, "GetInterfaces", nullptr, "(as)");
    callAll(calls);
    std::vector<std::string> names;
    if (calls[0].reply != nullptr) {
        GVariantIter* list = nullptr;
        g_variant_get(calls[0].reply, "(as)", &list);
        const gchar* name = nullptr;
        while (g_variant_iter_next(list, "&s", &name)) {
            names.emplace_back(name);
        }
        g_variant_iter_free(list);
    }
    return names;
}

std::vector<std::string> A11yReader::actionNames(const A11yRef& ref) {
    const std::vector<A11yNode> node = read({ref});
    return node.front().actions;
}

bool A11yReader::doAction(const A11yRef& ref, int index) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kAction, "DoAction", g_variant_new("(i)", index), "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

std::optional<A11yExtents> A11yReader::extents(const A11yRef& ref, A11yCoords coords) {
    const std::vector<std::string> offered = interfaces(ref);
    if (std::find(offered.begin(), offered.end(), kComponent) == offered.end()) {
        return std::nullopt;
    }
    std::vector<Call> calls;
    calls.emplace_back(ref, kComponent, "GetExtents",
                       g_variant_new("(u)", static_cast<guint32>(coords)), "((iiii))");
    callAll(calls);
    if (calls[0].reply == nullptr) {
        return std::nullopt;
    }
    A11yExtents box;
    g_variant_get(calls[0].reply, "((iiii))", &box.x, &box.y, &box.width, &box.height);
    return box;
}

bool A11yReader::scrollTo(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kComponent, "ScrollTo",
                       g_variant_new("(u)", static_cast<guint32>(ATSPI_SCROLL_ANYWHERE)), "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

std::optional<A11yRef> A11yReader::objectAt(const A11yRef& ref, int x, int y, A11yCoords coords) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kComponent, "GetAccessibleAtPoint",
                       g_variant_new("(iiu)", x, y, static_cast<guint32>(coords)), "((so))");
    callAll(calls);
    return a11yObjectIn(calls[0].reply);
}

std::vector<std::optional<A11yRef>> A11yReader::objectsAt(const std::vector<PointAsked>& asked) {
    std::vector<Call> calls;
    calls.reserve(asked.size());
    for (const PointAsked& point : asked) {
        calls.emplace_back(
            point.ref, kComponent, "GetAccessibleAtPoint",
            g_variant_new("(iiu)", point.x, point.y, static_cast<guint32>(ATSPI_COORD_TYPE_WINDOW)),
            "((so))");
    }
    callAll(calls);
    std::vector<std::optional<A11yRef>> found;
    found.reserve(calls.size());
    for (const Call& call : calls) {
        found.push_back(a11yObjectIn(call.reply));
    }
    return found;
}

std::optional<A11yRef> A11yReader::parent(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.push_back(Call::get(ref, kAccessible, "Parent"));
    callAll(calls);
    if (calls[0].reply == nullptr) {
        return std::nullopt;
    }
    GVariant* boxed = g_variant_get_child_value(calls[0].reply, 0);
    GVariant* pair = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    std::optional<A11yRef> found;
    if (g_variant_is_of_type(pair, G_VARIANT_TYPE("(so)"))) {
        A11yRef parent = a11yRefOf(pair);
        if (!parent.bus.empty() && parent.path != "/org/a11y/atspi/null") {
            found = std::move(parent);
        }
    }
    g_variant_unref(pair);
    return found;
}

std::optional<std::uint64_t> A11yReader::states(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kAccessible, "GetState", nullptr, "(au)");
    callAll(calls);
    return a11yStatesIn(calls[0].reply);
}

std::string A11yReader::name(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.push_back(Call::get(ref, kAccessible, "Name"));
    callAll(calls);
    return a11yStringIn(calls[0].reply);
}

std::optional<std::string> A11yReader::text(const A11yRef& ref) {
    const std::vector<std::string> offered = interfaces(ref);
    if (std::find(offered.begin(), offered.end(), kText) == offered.end()) {
        return std::nullopt;
    }
    // The length first: GTK 4 reads an end of -1 as no text at all.
    std::vector<Call> count;
    count.push_back(Call::get(ref, kText, "CharacterCount"));
    callAll(count);
    const std::int32_t length = a11yIntegerIn(count[0].reply).value_or(-1);
    if (length < 0) {
        return std::nullopt;
    }
    std::vector<Call> calls;
    calls.emplace_back(ref, kText, "GetText", g_variant_new("(ii)", 0, length), "(s)");
    callAll(calls);
    if (calls[0].reply == nullptr) {
        return std::nullopt;
    }
    return a11yStringIn(calls[0].reply);
}

bool A11yReader::grabFocus(const A11yRef& ref) {
    const std::vector<std::string> offered = interfaces(ref);
    if (std::find(offered.begin(), offered.end(), kComponent) == offered.end()) {
        return false;
    }
    std::vector<Call> calls;
    calls.emplace_back(ref, kComponent, "GrabFocus", nullptr, "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

std::optional<int> A11yReader::insertText(const A11yRef& ref, const std::string& text,
                                          std::optional<int> at) {
    const std::vector<std::string> offered = interfaces(ref);
    const auto offers = [&](const char* interface) {
        return std::find(offered.begin(), offered.end(), interface) != offered.end();
    };
    if (!offers(kEditableText)) {
        return std::nullopt;
    }
    std::int32_t position = at.value_or(0);
    if (!at && offers(kText)) {
        std::vector<Call> calls;
        calls.push_back(Call::get(ref, kText, "CaretOffset"));
        calls.push_back(Call::get(ref, kText, "CharacterCount"));
        calls.emplace_back(ref, kAccessible, "GetState", nullptr, "(au)");
        callAll(calls);
        const bool focused =
            (a11yStatesIn(calls[2].reply).value_or(0) >> ATSPI_STATE_FOCUSED & 1U) != 0;
        position = focused ? a11yIntegerIn(calls[0].reply).value_or(-1) : -1;
        if (position < 0) {
            position = a11yIntegerIn(calls[1].reply).value_or(0);
        }
    }
    std::vector<Call> insert;
    insert.emplace_back(ref, kEditableText, "InsertText",
                        // The length counts characters, not bytes.
                        g_variant_new("(isi)", position, text.c_str(),
                                      static_cast<std::int32_t>(g_utf8_strlen(text.c_str(), -1))),
                        "(b)");
    callAll(insert);
    gboolean done = FALSE;
    if (insert[0].reply != nullptr) {
        g_variant_get(insert[0].reply, "(b)", &done);
    }
    return done != FALSE ? std::optional<int>(position) : std::nullopt;
}

std::optional<int> A11yReader::caretOffset(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.push_back(Call::get(ref, kText, "CaretOffset"));
    callAll(calls);
    const auto offset = a11yIntegerIn(calls[0].reply);
    return offset && *offset >= 0 ? std::optional<int>(*offset) : std::nullopt;
}

bool A11yReader::setCaretOffset(const A11yRef& ref, int offset) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kText, "SetCaretOffset", g_variant_new("(i)", offset), "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

bool A11yReader::present(const std::string& bus) {
    // An app's own connection closes when it ends: while it is open, nothing needs asking.
    if (const auto known = direct_.find(bus); known != direct_.end() && known->second != nullptr &&
                                              !g_dbus_connection_is_closed(known->second)) {
        return true;
    }
    return busNameHasOwner(connection(), bus.c_str(), kA11yCallTimeoutMs);
}

std::string A11yReader::toolkit(const std::string& bus) {
    if (const auto known = toolkits_.find(bus); known != toolkits_.end()) {
        return known->second;
    }
    std::vector<Call> calls;
    calls.push_back(Call::get(root(bus), "org.a11y.atspi.Application", "ToolkitName"));
    callAll(calls);
    std::string name = a11yStringIn(calls[0].reply);
    for (char& c : name) {
        c = static_cast<char>(g_ascii_tolower(c));
    }
    toolkits_[bus] = name;
    return name;
}

std::optional<std::pair<int, int>> A11yReader::selection(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)");
    callAll(calls);
    if (calls[0].reply == nullptr) {
        return std::nullopt;
    }
    gint32 start = 0, end = 0;
    g_variant_get(calls[0].reply, "(ii)", &start, &end);
    if (start < 0 || end <= start) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

bool A11yReader::deleteText(const A11yRef& ref, int start, int end) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kEditableText, "DeleteText", g_variant_new("(ii)", start, end), "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

std::optional<A11yRef> A11yReader::cellAt(const A11yRef& table, int row, int column) {
    std::vector<Call> calls;
    calls.emplace_back(table, kTable, "GetAccessibleAt", g_variant_new("(ii)", row, column),
                       "((so))");
    callAll(calls);
    return a11yObjectIn(calls[0].reply);
}

std::vector<std::string> A11yReader::names(const std::vector<A11yRef>& refs) {
    std::vector<Call> calls;
    calls.reserve(refs.size());
    for (const A11yRef& ref : refs) {
        calls.push_back(Call::get(ref, kAccessible, "Name"));
    }
    callAll(calls);
    std::vector<std::string> found;
    found.reserve(calls.size());
    for (const Call& call : calls) {
        found.push_back(call.reply != nullptr ? a11yStringIn(call.reply) : "");
    }
    return found;
}

std::vector<std::optional<A11yRef>> A11yReader::firstChildren(const std::vector<A11yRef>& refs) {
    std::vector<Call> calls;
    calls.reserve(refs.size());
    for (const A11yRef& ref : refs) {
        calls.emplace_back(ref, kAccessible, "GetChildAtIndex", g_variant_new("(i)", 0), "((so))");
    }
    callAll(calls);
    std::vector<std::optional<A11yRef>> found;
    found.reserve(calls.size());
    for (const Call& call : calls) {
        found.push_back(a11yObjectIn(call.reply));
    }
    return found;
}

bool A11yReader::selectChild(const A11yRef& list, int index) {
    std::vector<Call> calls;
    calls.emplace_back(list, kSelection, "SelectChild", g_variant_new("(i)", index), "(b)");
    callAll(calls);
    gboolean done = FALSE;
    if (calls[0].reply != nullptr) {
        g_variant_get(calls[0].reply, "(b)", &done);
    }
    return done != FALSE;
}

std::optional<A11yRef> A11yReader::selectedChild(const A11yRef& list) {
    std::vector<Call> calls;
    calls.emplace_back(list, kSelection, "GetSelectedChild", g_variant_new("(i)", 0), "((so))");
    callAll(calls);
    return a11yObjectIn(calls[0].reply);
}

std::vector<A11yRef> A11yReader::childrenAt(const A11yRef& parent, int first, int count) {
    std::vector<Call> calls;
    for (int index = first; index < first + count; ++index) {
        calls.emplace_back(parent, kAccessible, "GetChildAtIndex", g_variant_new("(i)", index),
                           "((so))");
    }
    callAll(calls);
    std::vector<A11yRef> children;
    for (const Call& call : calls) {
        if (auto child = a11yObjectIn(call.reply)) {
            children.push_back(std::move(*child));
        }
    }
    return children;
}

std::optional<std::pair<int, int>> A11yReader::cellPlace(const A11yRef& table, int childIndex) {
    if (childIndex < 0) {
        return std::nullopt;
    }
    std::vector<Call> calls;
    calls.emplace_back(table, kTable, "GetRowAtIndex", g_variant_new("(i)", childIndex), "(i)");
    calls.emplace_back(table, kTable, "GetColumnAtIndex", g_variant_new("(i)", childIndex), "(i)");
    callAll(calls);
    const auto row = a11yIntegerIn(calls[0].reply);
    const auto column = a11yIntegerIn(calls[1].reply);
    if (!row || !column) {
        return std::nullopt;
    }
    return std::pair{*row, *column};
}

std::optional<std::pair<int, int>> A11yReader::tableSize(const A11yRef& table) {
    std::vector<Call> calls;
    calls.push_back(Call::get(table, kTable, "NRows"));
    calls.push_back(Call::get(table, kTable, "NColumns"));
    callAll(calls);
    const auto rows = a11yIntegerIn(calls[0].reply);
    const auto columns = a11yIntegerIn(calls[1].reply);
    if (!rows || !columns) {
        return std::nullopt;
    }
    return std::pair{*rows, *columns};
}

int A11yReader::indexInParent(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kAccessible, "GetIndexInParent", nullptr, "(i)");
    callAll(calls);
    return a11yIntegerIn(calls[0].reply).value_or(-1);
}

std::optional<double> A11yReader::currentValue(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.push_back(Call::get(ref, kValue, "CurrentValue"));
    callAll(calls);
    return a11yNumberIn(calls[0].reply);
}

std::optional<std::pair<double, double>> A11yReader::valueRange(const A11yRef& ref) {
    std::vector<Call> calls;
    calls.push_back(Call::get(ref, kValue, "MinimumValue"));
    calls.push_back(Call::get(ref, kValue, "MaximumValue"));
    callAll(calls);
    const auto least = a11yNumberIn(calls[0].reply);
    const auto greatest = a11yNumberIn(calls[1].reply);
    if (!least || !greatest) {
        return std::nullopt;
    }
    return std::pair{*least, *greatest};
}

void A11yReader::setCurrentValue(const A11yRef& ref, double value) {
    std::vector<Call> calls;
    calls.emplace_back(ref, kProperties, "Set",
                       g_variant_new("(ssv)", kValue, "CurrentValue", g_variant_new_double(value)),
                       "()");
    callAll(calls);
}

}  // namespace tovin::driver
