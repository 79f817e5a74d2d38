#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tovin::driver {

inline constexpr char kFakePortalXml[] = R"(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/></method>
  </interface>
</node>)";

inline constexpr char kFakeAccessibilityXml[] = R"(<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
</node>)";

// A connection to the PipeWire daemon listening at `socket`; -1 when there is none.
inline int fakePortalConnect(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// The desktop portal's RemoteDesktop and ScreenCast as a test's own service on a private bus: it
// answers each request with its Response signal as the real portal does, and grants the session,
// or refuses it as a person who presses Cancel in the dialog. Once a test gives it a screen (a
// PipeWire node and the daemon's socket), a session that asked for the screen gets that node as
// its stream and a connection to that daemon from OpenPipeWireRemote. What it was sent is kept for
// the test.
class FakePortal {
  public:
    // With `accessibilityBus`, it also says where the desktop's accessibility bus is, as the
    // session bus of a desktop does (org.a11y.Bus): a test's bus then stands for a whole desktop's.
    explicit FakePortal(const std::string& address, std::string accessibilityBus = "")
        : accessibilityBus_(std::move(accessibilityBus)) {
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return started_; });
    }
    ~FakePortal() {
        // Quit from inside the loop: a quit before the loop has begun to run would be lost, and
        // the join would wait for ever.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        thread_.join();
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    std::atomic<bool> refuse{false};

    // Where the input it is sent goes on, besides being kept: a desktop's own remote control, for
    // a test whose stand-in stands in front of a real compositor. Called on the portal's thread
    // with the method's name and parameters; set before the first session.
    std::function<void(const std::string& method, GVariant* parameters)> forward;

    // The monitor it shares: its node on the daemon at `socket`, and its size in the stream's
    // coordinates (the picture's pixels may be more).
    void share(std::uint32_t node, std::filesystem::path socket, int width, int height) {
        std::scoped_lock lock(mutex_);
        screen_ = Screen{node, std::move(socket), width, height};
    }

    struct Seen {
        std::vector<std::string> restoreTokens;  // of each SelectDevices, "" for none
        std::vector<std::tuple<std::string, int, unsigned>> keys;  // session, keysym, state
        std::vector<std::string> screenSessions;                   // of each SelectSources
        std::vector<std::tuple<std::string, unsigned, double, double>> motions;  // session, node
        std::vector<std::pair<int, unsigned>> buttons;                           // button, state
        int starts = 0;
    };
    Seen seen() {
        std::scoped_lock lock(mutex_);
        return seen_;
    }

  private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        context_ = context;
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFakePortalXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) {
                static_cast<FakePortal*>(data)->answer(connection, sender, method, parameters,
                                                       invocation);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
               gpointer) -> GVariant* { return g_variant_new_uint32(3); },
            nullptr,
            {}};
        std::vector<guint> objects;
        for (GDBusInterfaceInfo** interface = info->interfaces; *interface != nullptr;
             ++interface) {
            objects.push_back(
                g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                  *interface, &vtable, this, nullptr, nullptr));
        }
        GDBusNodeInfo* accessibility = g_dbus_node_info_new_for_xml(kFakeAccessibilityXml, nullptr);
        static const GDBusInterfaceVTable accessibilityTable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                g_dbus_method_invocation_return_value(
                    invocation,
                    g_variant_new("(s)",
                                  static_cast<FakePortal*>(data)->accessibilityBus_.c_str()));
            },
            nullptr,
            nullptr,
            {}};
        std::vector<std::string> names{"org.freedesktop.portal.Desktop"};
        if (!accessibilityBus_.empty()) {
            objects.push_back(g_dbus_connection_register_object(
                bus, "/org/a11y/bus", accessibility->interfaces[0], &accessibilityTable, this,
                nullptr, nullptr));
            names.emplace_back("org.a11y.Bus");
        }
        for (const std::string& name : names) {
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name.c_str(), 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned != nullptr) {
                g_variant_unref(owned);
            }
        }
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::scoped_lock lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        g_main_loop_run(loop_);
        for (const guint object : objects) {
            g_dbus_connection_unregister_object(bus, object);
        }
        g_dbus_node_info_unref(info);
        g_dbus_node_info_unref(accessibility);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Answers with the request's path and then its Response, made from the caller's name and its
    // handle token as the real portal makes them.
    void answer(GDBusConnection* bus, const gchar* sender, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation) {
        const std::string name = method;
        if (forward && name.starts_with("Notify")) {
            forward(name, parameters);
        }
        if (name == "NotifyKeyboardKeysym") {
            const gchar* session = nullptr;
            gint32 keysym = 0;
            guint32 state = 0;
            g_variant_get(parameters, "(&o@a{sv}iu)", &session, nullptr, &keysym, &state);
            std::scoped_lock lock(mutex_);
            seen_.keys.emplace_back(session, keysym, state);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "NotifyPointerMotionAbsolute") {
            const gchar* session = nullptr;
            guint32 node = 0;
            double x = 0, y = 0;
            g_variant_get(parameters, "(&o@a{sv}udd)", &session, nullptr, &node, &x, &y);
            std::scoped_lock lock(mutex_);
            seen_.motions.emplace_back(session, node, x, y);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "NotifyPointerButton") {
            gint32 button = 0;
            guint32 state = 0;
            g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &button, &state);
            std::scoped_lock lock(mutex_);
            seen_.buttons.emplace_back(button, state);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "OpenPipeWireRemote") {
            // A connection to the daemon, as the real portal hands out one of its own.
            std::optional<Screen> screen;
            {
                std::scoped_lock lock(mutex_);
                screen = screen_;
            }
            const int remote = screen ? fakePortalConnect(screen->socket) : -1;
            if (remote < 0) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.portal.Error.Failed", "No screen is shared");
                return;
            }
            GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&remote, 1);
            g_dbus_method_invocation_return_value_with_unix_fd_list(
                invocation, g_variant_new("(h)", 0), descriptors);
            g_object_unref(descriptors);
            return;
        }
        GVariant* options =
            g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
        const gchar* token = "";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string caller = sender + 1;  // ":1.5" → "1_5"
        for (char& c : caller) {
            c = c == '.' ? '_' : c;
        }
        const std::string request =
            "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        guint32 response = 0;
        if (name == "CreateSession") {
            g_variant_builder_add(
                &results, "{sv}", "session_handle",
                g_variant_new_string("/org/freedesktop/portal/desktop/session/1_5/tovin"));
        } else if (name == "SelectDevices") {
            const gchar* restore = "";
            g_variant_lookup(options, "restore_token", "&s", &restore);
            std::scoped_lock lock(mutex_);
            seen_.restoreTokens.emplace_back(restore);
        } else if (name == "SelectSources") {
            const gchar* session = nullptr;
            g_variant_get_child(parameters, 0, "&o", &session);
            std::scoped_lock lock(mutex_);
            seen_.screenSessions.emplace_back(session);
        } else if (name == "Start") {
            std::scoped_lock lock(mutex_);
            ++seen_.starts;
            if (refuse) {
                response = 1;
            } else {
                g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(3));
                if (screen_ && !seen_.screenSessions.empty()) {
                    GVariantBuilder streams;
                    g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
                    GVariantBuilder properties;
                    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
                    g_variant_builder_add(&properties, "{sv}", "size",
                                          g_variant_new("(ii)", screen_->width, screen_->height));
                    g_variant_builder_add(&properties, "{sv}", "source_type",
                                          g_variant_new_uint32(1));
                    g_variant_builder_add(&streams, "(ua{sv})", screen_->node, &properties);
                    g_variant_builder_add(&results, "{sv}", "streams",
                                          g_variant_builder_end(&streams));
                }
                g_variant_builder_add(
                    &results, "{sv}", "restore_token",
                    g_variant_new_string(("token-" + std::to_string(seen_.starts)).c_str()));
            }
        }
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        g_dbus_connection_emit_signal(bus, sender, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", response, &results), nullptr);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    GMainContext* context_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    Seen seen_;
    struct Screen {
        std::uint32_t node;
        std::filesystem::path socket;
        int width, height;
    };
    std::optional<Screen> screen_;
    std::string accessibilityBus_;
};

}  // namespace tovin::driver
