#include "Screen/MutterScreen.h"

#include "Screen/BusSignal.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

namespace tovin::driver {

namespace {

constexpr char kMutterRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kMutterScreenCast[] = "org.gnome.Mutter.ScreenCast";
constexpr int kMutterCallMs = 5000;
// Linux's code for the left button (BTN_LEFT); the others follow it.
constexpr std::int32_t kMutterLeftButton = 0x110;

GDBusConnection* mutterBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        throw ScreenTrouble("Tovin can’t reach the desktop’s message bus.");
    }
    return bus;
}

// A method call that must succeed; its failure becomes a ScreenTrouble with mutter's reason.
GVariant* mutterCall(GDBusConnection* bus, const char* service, const std::string& path,
                     const char* interface, const char* method, GVariant* parameters,
                     const char* replyType) {
    return callOrRefuse(bus, service, path, interface, method, parameters, replyType, kMutterCallMs,
                        "The desktop refused to share the screen with Tovin.");
}

std::string mutterPathIn(GVariant* reply) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string found = path != nullptr ? path : "";
    g_variant_unref(reply);
    return found;
}

// The stream's PipeWire node, announced once its session has started.
struct MutterNode {
    std::optional<std::uint32_t> node;
};

void mutterNodeAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
    guint32 node = 0;
    g_variant_get(parameters, "(u)", &node);
    static_cast<MutterNode*>(data)->node = node;
}

// A session's keyboard is a new device, and the first key it sends is lost while the app takes
// the device's key map: a Shift tap, which types nothing, goes first.
void mutterPrimeKeyboard(GDBusConnection* bus, const std::string& session) {
    constexpr guint32 kShift = 0xffe1;
    for (const gboolean down : {gboolean{TRUE}, gboolean{FALSE}}) {
        g_variant_unref(mutterCall(bus, kMutterRemoteDesktop, session,
                                   "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                   g_variant_new("(ub)", kShift, down), nullptr));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace

bool MutterScreen::offered() {
    GDBusConnection* bus = nullptr;
    try {
        bus = mutterBus();
    } catch (const ScreenTrouble&) {
        return false;
    }
    const bool both = busNameHasOwner(bus, kMutterRemoteDesktop, 2000) &&
                      busNameHasOwner(bus, kMutterScreenCast, 2000);
    g_object_unref(bus);
    return both;
}

MutterScreen::FocusedWindow::~FocusedWindow() {
    if (bus_ == nullptr) {
        return;
    }
    // A session started from RemoteDesktop is stopped there; it takes its screen cast with it.
    const bool remote = !remoteDesktop_.empty();
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, remote ? kMutterRemoteDesktop : kMutterScreenCast,
        remote ? remoteDesktop_.c_str() : screenCast_.c_str(),
        remote ? "org.gnome.Mutter.RemoteDesktop.Session" : "org.gnome.Mutter.ScreenCast.Session",
        "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kMutterCallMs, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_object_unref(bus_);
}

std::unique_ptr<MutterScreen::FocusedWindow> MutterScreen::focusedWindow(bool input) {
    std::unique_ptr<FocusedWindow> session(new FocusedWindow());
    session->bus_ = mutterBus();
    GDBusConnection* bus = session->bus_;
    std::string sessionId;
    if (input) {
        session->remoteDesktop_ = mutterPathIn(
            mutterCall(bus, kMutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "(o)"));
        GVariant* id = mutterCall(
            bus, kMutterRemoteDesktop, session->remoteDesktop_, "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"),
            "(v)");
        GVariant* boxed = nullptr;
        g_variant_get(id, "(v)", &boxed);
        if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) {
            sessionId = g_variant_get_string(boxed, nullptr);
        }
        g_variant_unref(boxed);
        g_variant_unref(id);
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (input) {
        g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id",
                              g_variant_new_string(sessionId.c_str()));
    }
    session->screenCast_ = mutterPathIn(mutterCall(
        bus, kMutterScreenCast, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
        "CreateSession", g_variant_new("(a{sv})", &properties), "(o)"));
    // The cursor left out of the picture (mode 0): it shows where the driver's last click was,
    // not what the window looks like.
    GVariantBuilder streamProperties;
    g_variant_builder_init(&streamProperties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&streamProperties, "{sv}", "cursor-mode", g_variant_new_uint32(0));
    // Without a window id, the window that has the focus; mutter answers "Window not found" when
    // none has it.
    GError* error = nullptr;
    GVariant* recorded = g_dbus_connection_call_sync(
        bus, kMutterScreenCast, session->screenCast_.c_str(), "org.gnome.Mutter.ScreenCast.Session",
        "RecordWindow", g_variant_new("(a{sv})", &streamProperties), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kMutterCallMs, nullptr, &error);
    if (recorded == nullptr) {
        const bool none =
            error != nullptr &&
            std::string_view(error->message).find("Window not found") != std::string_view::npos;
        g_clear_error(&error);
        if (none) {
            return nullptr;
        }
        throw ScreenTrouble("The desktop refused to share the screen with Tovin.");
    }
    session->stream_ = mutterPathIn(recorded);

    // The node is announced as a signal once the session runs.
    MutterNode announced;
    awaitSignal(
        bus, kMutterScreenCast, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
        session->stream_, mutterNodeAdded, &announced,
        [&] {
            g_variant_unref(mutterCall(bus, input ? kMutterRemoteDesktop : kMutterScreenCast,
                                       input ? session->remoteDesktop_ : session->screenCast_,
                                       input ? "org.gnome.Mutter.RemoteDesktop.Session"
                                             : "org.gnome.Mutter.ScreenCast.Session",
                                       "Start", nullptr, nullptr));
        },
        [&] { return announced.node.has_value(); }, std::chrono::seconds(8));
    if (!announced.node) {
        throw ScreenTrouble("The desktop started no picture of the window.");
    }
    // A busy machine takes seconds for the first picture.
    session->frame_ = pipeWireFrame(*announced.node, -1, std::chrono::seconds(8));
    return session;
}

void MutterScreen::FocusedWindow::pointerTo(double x, double y) {
    g_variant_unref(mutterCall(
        bus_, kMutterRemoteDesktop, remoteDesktop_, "org.gnome.Mutter.RemoteDesktop.Session",
        "NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), x, y), nullptr));
}

void MutterScreen::FocusedWindow::press(int button, int count) {
    for (int i = 0; i < count; ++i) {
        for (const bool down : {true, false}) {
            g_variant_unref(mutterCall(
                bus_, kMutterRemoteDesktop, remoteDesktop_,
                "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                g_variant_new("(ib)", kMutterLeftButton + button - 1, down ? TRUE : FALSE),
                nullptr));
        }
    }
}

void MutterScreen::FocusedWindow::key(unsigned long keysym, bool down) {
    if (!keyboardReady_) {
        keyboardReady_ = true;
        mutterPrimeKeyboard(bus_, remoteDesktop_);
    }
    g_variant_unref(mutterCall(
        bus_, kMutterRemoteDesktop, remoteDesktop_, "org.gnome.Mutter.RemoteDesktop.Session",
        "NotifyKeyboardKeysym",
        g_variant_new("(ub)", static_cast<guint32>(keysym), down ? TRUE : FALSE), nullptr));
}

void MutterScreen::keys(const std::vector<std::pair<unsigned long, bool>>& strokes) {
    GDBusConnection* bus = mutterBus();
    std::string session;
    try {
        session = mutterPathIn(
            mutterCall(bus, kMutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "(o)"));
        g_variant_unref(mutterCall(bus, kMutterRemoteDesktop, session,
                                   "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr,
                                   nullptr));
        mutterPrimeKeyboard(bus, session);
        for (const auto& [keysym, down] : strokes) {
            g_variant_unref(mutterCall(
                bus, kMutterRemoteDesktop, session, "org.gnome.Mutter.RemoteDesktop.Session",
                "NotifyKeyboardKeysym",
                g_variant_new("(ub)", static_cast<guint32>(keysym), down ? TRUE : FALSE), nullptr));
            // The desktop's switcher reads its keys as a person types them, not all at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    } catch (...) {
        if (!session.empty()) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, kMutterRemoteDesktop, session.c_str(),
                "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NO_AUTO_START, kMutterCallMs, nullptr, nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
        }
        g_object_unref(bus);
        throw;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kMutterRemoteDesktop, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
        "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kMutterCallMs, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_object_unref(bus);
}

}  // namespace tovin::driver
