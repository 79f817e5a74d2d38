#include "TovinPlatform/Desktop/PortalShortcut.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cctype>
#include <map>

namespace tovin {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
constexpr int kPortalCallMs = 3000;

GDBusConnection* portalBus(const std::string& address) {
    if (address.empty()) {
        return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

bool desktopNamed(const DesktopEntries::Environment& environment, std::string_view name) {
    const std::string desktops = environment("XDG_CURRENT_DESKTOP").value_or("");
    std::string::size_type start = 0;
    while (start <= desktops.size()) {
        const std::string::size_type end = std::min(desktops.find(':', start), desktops.size());
        if (std::string_view(desktops).substr(start, end - start) == name) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A text of a results vardict, whether the portal sent it as a string or an object path (the
// session handle is a string for historical reasons; some portals send a path).
std::string portalText(GVariant* results, const char* key) {
    GVariant* value = g_variant_lookup_value(results, key, nullptr);
    if (value == nullptr) {
        return {};
    }
    std::string text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    return text;
}

}  // namespace

struct PortalShortcut::Impl {
    using Answer = void (Impl::*)(guint32 response, GVariant* results);

    std::string id;
    std::string description;
    std::string trigger;
    Events events;
    GDBusConnection* bus = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::string sender;  // the request paths' element for this connection
    State state = State::asking;
    std::string triggerDescription;
    std::string session;
    std::map<std::string, Answer> pending;  // request path → what its answer continues with
    guint responses = 0;
    guint activations = 0;
    int serial = 0;

    ~Impl() {
        g_cancellable_cancel(cancel);
        if (bus != nullptr) {
            if (responses != 0) {
                g_dbus_connection_signal_unsubscribe(bus, responses);
            }
            if (activations != 0) {
                g_dbus_connection_signal_unsubscribe(bus, activations);
            }
            if (!session.empty()) {
                g_dbus_connection_call(bus, kPortalName, session.c_str(),
                                       "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kPortalCallMs, nullptr, nullptr,
                                       nullptr);
            }
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_object_unref(cancel);
    }

    void set(State now) {
        if (state == now) {
            return;
        }
        state = now;
        if (events.changed) {
            events.changed(now);
        }
    }

    std::string token() {
        return "tovin" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    }

    std::string requestPath(const std::string& handleToken) const {
        return std::string(kPortalObject) + "/request/" + sender + "/" + handleToken;
    }

    // Calls `method` (whose options hold `handleToken`) and continues with `answer` once the
    // portal answers on the request's object.
    void ask(const char* method, GVariant* parameters, const std::string& handleToken,
             Answer answer) {
        pending[requestPath(handleToken)] = answer;
        g_dbus_connection_call(bus, kPortalName, kPortalObject, kGlobalShortcuts, method,
                               parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                               kPortalCallMs, cancel, &Impl::asked,
                               new std::pair<Impl*, std::string>(this, requestPath(handleToken)));
    }

    static void asked(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<std::pair<Impl*, std::string>*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);  // the object has gone: nothing of it is touched
            delete call;
            return;
        }
        Impl* impl = call->first;
        if (reply == nullptr) {
            g_error_free(error);
            impl->pending.erase(call->second);
            impl->set(State::failed);
        } else {
            // A portal older than request tokens answers on a path of its own making.
            const gchar* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            if (call->second != handle) {
                const auto waiting = impl->pending.find(call->second);
                if (waiting != impl->pending.end()) {
                    impl->pending[handle] = waiting->second;
                    impl->pending.erase(waiting);
                }
            }
            g_variant_unref(reply);
        }
        delete call;
    }

    static void answered(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                         const gchar*, GVariant* parameters, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const auto waiting = impl->pending.find(path);
        if (waiting == impl->pending.end() ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            return;
        }
        const Answer answer = waiting->second;
        impl->pending.erase(waiting);
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        (impl->*answer)(response, results);
        g_variant_unref(results);
    }

    static void pressed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
            return;
        }
        const gchar* session = nullptr;
        const gchar* shortcut = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcut, nullptr, nullptr);
        if (impl->state == State::bound && impl->session == session && impl->id == shortcut &&
            impl->events.activated) {
            impl->events.activated();
        }
    }

    void created(guint32 response, GVariant* results) {
        session = response == 0 ? portalText(results, "session_handle") : std::string();
        if (session.empty()) {
            set(response == 1 ? State::refused : State::failed);
            return;
        }
        GVariantBuilder shortcut;
        g_variant_builder_init(&shortcut, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&shortcut, "{sv}", "description",
                              g_variant_new_string(description.c_str()));
        g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                              g_variant_new_string(trigger.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &shortcut);
        const std::string handleToken = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(handleToken.c_str()));
        ask("BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options),
            handleToken, &Impl::bound);
    }

    void bound(guint32 response, GVariant* results) {
        if (response != 0) {
            set(response == 1 ? State::refused : State::failed);
            return;
        }
        GVariant* given = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        if (given != nullptr) {
            GVariantIter iter;
            g_variant_iter_init(&iter, given);
            const gchar* each = nullptr;
            GVariant* properties = nullptr;
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &each, &properties)) {
                if (id == each) {
                    triggerDescription = portalText(properties, "trigger_description");
                }
                g_variant_unref(properties);
            }
            g_variant_unref(given);
        }
        set(State::bound);
    }
};

bool PortalShortcut::offered(const std::string& busAddress) {
    GDBusConnection* bus = portalBus(busAddress);
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalObject, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kGlobalShortcuts, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalCallMs, nullptr, nullptr);
    if (!busAddress.empty()) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
    g_object_unref(bus);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool PortalShortcut::sessionUsesPortal(const DesktopEntries::Environment& environment) {
    if (desktopNamed(environment, "GNOME")) {
        return false;
    }
    if (desktopNamed(environment, "KDE")) {
        return true;
    }
    const std::string display = environment("WAYLAND_DISPLAY").value_or("");
    return !display.empty() || environment("XDG_SESSION_TYPE").value_or("") == "wayland";
}

std::string PortalShortcut::trigger(std::string_view chord) {
    std::string made;
    std::string_view rest = chord;
    for (auto plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
        const std::string_view part = rest.substr(0, plus);
        rest.remove_prefix(plus + 1);
        made += part == "Ctrl"    ? "CTRL+"
                : part == "Alt"   ? "ALT+"
                : part == "Shift" ? "SHIFT+"
                : part == "Super" ? "LOGO+"
                                  : std::string(part) + "+";
    }
    for (const char c : rest) {
        made += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return made;
}

PortalShortcut::PortalShortcut(std::string id, std::string description, std::string_view chord,
                               Events events, std::string appId, const std::string& busAddress)
    : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.id = std::move(id);
    impl.description = std::move(description);
    impl.trigger = trigger(chord);
    impl.events = std::move(events);
    impl.bus = portalBus(busAddress);
    if (impl.bus == nullptr) {
        impl.state = State::failed;
        return;
    }
    const char* unique = g_dbus_connection_get_unique_name(impl.bus);
    for (const char* c = unique != nullptr ? unique + 1 : ""; *c != '\0'; ++c) {
        impl.sender += *c == '.' ? '_' : *c;
    }
    // A program outside a sandbox names itself to the portal first where the portal asks for
    // that (it names the shortcut's owner in the desktop's settings); older portals have no such
    // call, and a refusal changes nothing here.
    GVariant* registered = g_dbus_connection_call_sync(
        impl.bus, kPortalName, kPortalObject, "org.freedesktop.host.portal.Registry", "Register",
        g_variant_new("(sa{sv})", appId.c_str(), nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kPortalCallMs, nullptr, nullptr);
    if (registered != nullptr) {
        g_variant_unref(registered);
    }
    impl.responses = g_dbus_connection_signal_subscribe(
        impl.bus, kPortalName, kPortalRequest, "Response", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::answered, &impl, nullptr);
    impl.activations = g_dbus_connection_signal_subscribe(
        impl.bus, kPortalName, kGlobalShortcuts, "Activated", kPortalObject, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::pressed, &impl, nullptr);
    const std::string handleToken = impl.token();
    const std::string sessionToken = impl.token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token",
                          g_variant_new_string(handleToken.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(sessionToken.c_str()));
    impl.ask("CreateSession", g_variant_new("(a{sv})", &options), handleToken, &Impl::created);
}

PortalShortcut::~PortalShortcut() = default;

PortalShortcut::State PortalShortcut::state() const {
    return impl_->state;
}

const std::string& PortalShortcut::triggerDescription() const {
    return impl_->triggerDescription;
}

}  // namespace tovin
