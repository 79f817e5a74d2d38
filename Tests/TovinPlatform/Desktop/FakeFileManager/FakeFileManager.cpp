// A stand-in for the desktop's file manager on a private session bus, for the opener's tests:
// it owns org.freedesktop.FileManager1 and writes each ShowItems call to standard output as
// "ShowItems <uri> <uri>…". Its first line is "ready <bus address>" once the name is owned.
// Commands on standard input, one a line: "release" gives the name up (answered "released"),
// "own" takes it again (answered "owned"). It ends when its input ends; run under
// dbus-run-session, the bus ends with it.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startupId" direction="in"/>
    </method>
  </interface>
</node>)";

GMainLoop* loop = nullptr;
GDBusConnection* bus = nullptr;
guint owner = 0;
std::string pending;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "ShowItems") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        return;
    }
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = "ShowItems";
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) {
        line += " ";
        line += uri;
    }
    g_variant_iter_free(uris);
    say(line);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void acquired(GDBusConnection*, const gchar*, gpointer first) {
    if (first != nullptr) {
        const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        say(std::string("ready ") + (address != nullptr ? address : ""));
    } else {
        say("owned");
    }
}

void own(bool first) {
    owner = g_bus_own_name_on_connection(bus, kName, G_BUS_NAME_OWNER_FLAGS_NONE, &acquired,
                                         nullptr, first ? GINT_TO_POINTER(1) : nullptr, nullptr);
}

gboolean command(gint fd, GIOCondition, gpointer) {
    char buffer[256];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "release" && owner != 0) {
            g_bus_unown_name(owner);
            owner = 0;
            // A round trip to the bus: the release has been handled once it answers.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
            say("released");
        } else if (line == "own" && owner == 0) {
            own(false);
        }
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error != nullptr ? error->message : "");
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &command,
                  nullptr);
    own(true);
    g_main_loop_run(loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
