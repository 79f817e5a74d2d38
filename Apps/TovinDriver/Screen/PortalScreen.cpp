#include "Screen/PortalScreen.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "Screen/BusSignal.h"
#include "Screen/PipeWireFrames.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::driver {

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalRemote[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kPortalScreenCast[] = "org.freedesktop.portal.ScreenCast";
constexpr int kPortalCallMs = 10000;
// Keyboard and pointer, the devices the driver uses.
constexpr guint32 kPortalKeyboard = 1;
constexpr guint32 kPortalPointer = 2;
constexpr guint32 kPortalDevices = kPortalKeyboard | kPortalPointer;
// Kept until the person revokes it.
constexpr guint32 kPortalPersistUntilRevoked = 2;
// One monitor. The cursor is left out of its picture by default: it would show where the
// driver's last click was, not what the window looks like.
constexpr guint32 kPortalMonitor = 1;
// Linux's code for the left button (BTN_LEFT); the others follow it.
constexpr gint32 kPortalLeftButton = 0x110;

GVariant* portalCall(GDBusConnection* bus, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters, const char* replyType) {
    return callOrRefuse(bus, kPortalService, path, interface, method, parameters, replyType,
                        kPortalCallMs,
                        "The desktop portal refused to let Tovin control the screen.");
}

struct PortalAnswer {
    std::optional<guint32> response;
    GVariant* results = nullptr;
};

void portalResponded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
    auto& answer = *static_cast<PortalAnswer*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    if (answer.results != nullptr) {
        g_variant_unref(answer.results);
    }
    answer.response = response;
    answer.results = results;
}

// The path of a request the portal answers with its Response signal: it is made from this
// connection's unique name and the token the request carries, so it is known before the call.
std::string portalRequestPath(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':') {
        sender.erase(0, 1);
    }
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string portalReadToken(const std::filesystem::path& file) {
    // A token is a short line; a file that holds more is not one of ours.
    std::ifstream in(file, std::ios::binary);
    std::string token(513, '\0');
    in.read(token.data(), static_cast<std::streamsize>(token.size()));
    token.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (const auto end = token.find('\n'); end != std::string::npos) {
        token.resize(end);
    } else if (token.size() > 512) {
        return "";
    }
    return token;
}

void portalSaveToken(const std::filesystem::path& file, const std::string& token) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    ::chmod(file.parent_path().c_str(), 0700);
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        ::chmod(partial.c_str(), 0600);
        out << token << "\n";
        if (!out) {
            return;  // not kept: the next session asks again
        }
    }
    std::filesystem::rename(partial, file, error);
}

}  // namespace

bool PortalScreen::offered() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kPortalRemote, "AvailableDeviceTypes"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) {
        return false;
    }
    GVariant* types = nullptr;
    g_variant_get(reply, "(v)", &types);
    const bool keyboard = g_variant_is_of_type(types, G_VARIANT_TYPE_UINT32) &&
                          (g_variant_get_uint32(types) & 1) != 0;
    g_variant_unref(types);
    g_variant_unref(reply);
    return keyboard;
}

std::filesystem::path PortalScreen::defaultTokenFile() {
    return AppPaths::fromEnvironment().portalRestoreToken();
}

PortalScreen::PortalScreen(std::filesystem::path tokenFile, std::chrono::milliseconds answerWithin,
                           std::string busAddress)
    : tokenFile_(std::move(tokenFile)),
      answerWithin_(answerWithin),
      busAddress_(std::move(busAddress)) {}

PortalScreen::~PortalScreen() {
    close();
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
}

void PortalScreen::close() {
    node_.reset();
    streamWidth_ = streamHeight_ = 0;
    devices_ = 0;
    if (session_.empty() || bus_ == nullptr) {
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortalService, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, kPortalCallMs, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    session_.clear();
}

void PortalScreen::open() {
    try {
        openSession();
        refused_ = false;
    } catch (const ScreenTrouble& trouble) {
        refused_ = std::string_view(trouble.what()) == kAllow;
        throw;
    }
}

void PortalScreen::openSession() {
    if (bus_ == nullptr) {
        bus_ = busAddress_.empty() ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                                   : g_dbus_connection_new_for_address_sync(
                                         busAddress_.c_str(),
                                         static_cast<GDBusConnectionFlags>(
                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, nullptr);
        if (bus_ == nullptr) {
            throw ScreenTrouble("Tovin can’t reach the desktop’s message bus.");
        }
    }
    // Each request is answered by its Response signal. `options` gets the request's token and is
    // consumed.
    const auto request = [&](const char* interface, const char* method, const std::string& session,
                             bool withParent, GVariantDict* options,
                             std::chrono::milliseconds within) {
        const std::string token =
            "tovin" + std::to_string(getpid()) + "_" + std::to_string(++serial_);
        g_variant_dict_insert(options, "handle_token", "s", token.c_str());
        GVariant* dict = g_variant_dict_end(options);
        GVariant* parameters = session.empty() ? g_variant_new("(@a{sv})", dict)
                               : withParent ? g_variant_new("(os@a{sv})", session.c_str(), "", dict)
                                            : g_variant_new("(o@a{sv})", session.c_str(), dict);
        PortalAnswer answer;
        awaitSignal(
            bus_, kPortalService, "org.freedesktop.portal.Request", "Response",
            portalRequestPath(bus_, token), portalResponded, &answer,
            [&] {
                g_variant_unref(
                    portalCall(bus_, kPortalPath, interface, method, parameters, "(o)"));
            },
            [&] { return answer.response.has_value(); }, within);
        // Refused (1), failed (2), or never answered.
        if (!answer.response || *answer.response != 0) {
            if (answer.results != nullptr) {
                g_variant_unref(answer.results);
            }
            throw ScreenTrouble(kAllow);
        }
        return answer.results;
    };

    GVariantDict create;
    g_variant_dict_init(&create, nullptr);
    g_variant_dict_insert(&create, "session_handle_token", "s", "tovin");
    GVariant* created =
        request(kPortalRemote, "CreateSession", "", false, &create, std::chrono::seconds(10));
    const gchar* handle = nullptr;
    if (g_variant_lookup(created, "session_handle", "&s", &handle) && handle != nullptr) {
        session_ = handle;
    }
    g_variant_unref(created);
    if (session_.empty()) {
        throw ScreenTrouble(kAllow);
    }
    try {
        GVariantDict select;
        g_variant_dict_init(&select, nullptr);
        g_variant_dict_insert(&select, "types", "u", kPortalDevices);
        g_variant_dict_insert(&select, "persist_mode", "u", kPortalPersistUntilRevoked);
        if (const std::string kept = portalReadToken(tokenFile_); !kept.empty()) {
            g_variant_dict_insert(&select, "restore_token", "s", kept.c_str());
        }
        g_variant_unref(request(kPortalRemote, "SelectDevices", session_, false, &select,
                                std::chrono::seconds(10)));
        // The screen on the same session, asked in the same dialog; kept with the devices by their
        // restore token. A portal without ScreenCast still sends keys.
        GVariantDict sources;
        g_variant_dict_init(&sources, nullptr);
        g_variant_dict_insert(&sources, "types", "u", kPortalMonitor);
        g_variant_dict_insert(&sources, "multiple", "b", FALSE);
        try {
            g_variant_unref(request(kPortalScreenCast, "SelectSources", session_, false, &sources,
                                    std::chrono::seconds(10)));
        } catch (const ScreenTrouble&) {
        }
        GVariantDict start;
        g_variant_dict_init(&start, nullptr);
        GVariant* started = request(kPortalRemote, "Start", session_, true, &start, answerWithin_);
        g_variant_lookup(started, "devices", "u", &devices_);
        // The first stream is the monitor: its node, and its size in the coordinates pointer
        // positions are given in.
        if (GVariant* streams =
                g_variant_lookup_value(started, "streams", G_VARIANT_TYPE("a(ua{sv})"));
            streams != nullptr) {
            if (g_variant_n_children(streams) > 0) {
                guint32 node = 0;
                GVariant* properties = nullptr;
                g_variant_get_child(streams, 0, "(u@a{sv})", &node, &properties);
                node_ = node;
                gint32 width = 0, height = 0;
                if (g_variant_lookup(properties, "size", "(ii)", &width, &height) && width > 0 &&
                    height > 0) {
                    streamWidth_ = width;
                    streamHeight_ = height;
                }
                g_variant_unref(properties);
            }
            g_variant_unref(streams);
        }
        const gchar* restore = nullptr;
        if (g_variant_lookup(started, "restore_token", "&s", &restore) && restore != nullptr) {
            portalSaveToken(tokenFile_, restore);
        }
        g_variant_unref(started);
        if (devices_ == 0) {
            throw ScreenTrouble(kAllow);
        }
    } catch (...) {
        close();
        throw;
    }
}

void PortalScreen::notify(const char* method, GVariant* parameters) {
    try {
        g_variant_unref(portalCall(bus_, kPortalPath, kPortalRemote, method, parameters, nullptr));
    } catch (...) {
        close();
        throw;
    }
}

void PortalScreen::keys(const std::vector<std::pair<unsigned long, bool>>& strokes) {
    if (session_.empty()) {
        open();
    }
    if ((devices_ & kPortalKeyboard) == 0) {
        throw ScreenTrouble(kAllow);
    }
    for (const auto& [keysym, down] : strokes) {
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
        notify("NotifyKeyboardKeysym", g_variant_new("(oa{sv}iu)", session_.c_str(), &none,
                                                     static_cast<gint32>(keysym), down ? 1U : 0U));
    }
}

ScreenFrame PortalScreen::frame() {
    if (session_.empty()) {
        open();
    }
    if (!node_) {
        throw ScreenTrouble("The desktop portal shares no picture of the screen with Tovin.");
    }
    // A connection of its own for each picture: the stream is read once and the connection closed
    // with it, so that nothing of it stays on the desktop's PipeWire between pictures.
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    GUnixFDList* descriptors = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, kPortalService, kPortalPath, kPortalScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session_.c_str(), &none), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalCallMs, nullptr, &descriptors, nullptr, &error);
    gint32 index = -1;
    if (reply != nullptr) {
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
    }
    int remote = -1;
    if (descriptors != nullptr && index >= 0 && index < g_unix_fd_list_get_length(descriptors)) {
        remote = g_unix_fd_list_get(descriptors, index, nullptr);
    }
    if (descriptors != nullptr) {
        g_object_unref(descriptors);
    }
    if (error != nullptr) {
        g_printerr("tovin-driver: OpenPipeWireRemote: %s\n", error->message);
        g_clear_error(&error);
    }
    if (remote < 0) {
        close();
        throw ScreenTrouble("The desktop portal gave Tovin no way to its screen stream.");
    }
    ScreenFrame frame;
    try {
        frame = pipeWireFrame(*node_, remote, std::chrono::seconds(3));
    } catch (const ScreenTrouble&) {
        ::close(remote);
        close();  // a stream the person stopped from the desktop: the next use asks again
        throw;
    }
    ::close(remote);
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
    return frame;
}

double PortalScreen::scale() const {
    return streamWidth_ > 0 && frameWidth_ > 0 ? static_cast<double>(frameWidth_) / streamWidth_
                                               : 1.0;
}

void PortalScreen::pointerTo(double x, double y) {
    if (session_.empty() || !node_ || frameWidth_ <= 0 || frameHeight_ <= 0) {
        throw ScreenTrouble("Tovin has no picture of the screen to place the pointer on.");
    }
    if ((devices_ & kPortalPointer) == 0) {
        throw ScreenTrouble(kAllow);
    }
    // A scaled monitor's picture has more pixels than the stream has coordinates.
    if (streamWidth_ > 0 && streamHeight_ > 0) {
        x = x * streamWidth_ / frameWidth_;
        y = y * streamHeight_ / frameHeight_;
    }
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    notify("NotifyPointerMotionAbsolute",
           g_variant_new("(oa{sv}udd)", session_.c_str(), &none, *node_, x, y));
}

void PortalScreen::press(int button, int count) {
    if (session_.empty()) {
        open();
    }
    if ((devices_ & kPortalPointer) == 0) {
        throw ScreenTrouble(kAllow);
    }
    for (int i = 0; i < count; ++i) {
        for (const guint32 state : {1U, 0U}) {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
            notify("NotifyPointerButton", g_variant_new("(oa{sv}iu)", session_.c_str(), &none,
                                                        kPortalLeftButton + button - 1, state));
        }
    }
}

}  // namespace tovin::driver
