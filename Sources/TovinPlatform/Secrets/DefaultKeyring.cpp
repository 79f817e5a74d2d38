#include "TovinPlatform/Secrets/DefaultKeyring.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovin::secrets {
namespace fs = std::filesystem;
namespace {

// One call to the running Secret Service (never started for it); nothing when it doesn't answer.
GVariant* secretsCall(GDBusConnection* bus, const char* path, const char* interface,
                      const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

}  // namespace

bool defaultKeyringIsOpen() {
    std::string address;
    if (const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS"); set != nullptr && *set) {
        address = set;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && *runtime) {
        std::error_code error;
        const fs::path bus = fs::path(runtime) / "bus";
        if (!fs::is_socket(bus, error)) {
            return false;
        }
        address = "unix:path=" + bus.string();
    } else {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool open = false;
    if (GVariant* alias =
            secretsCall(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                        "ReadAlias", g_variant_new("(s)", "default"))) {
        const gchar* collection = nullptr;
        g_variant_get(alias, "(&o)", &collection);
        if (collection != nullptr && std::string_view(collection) != "/") {
            if (GVariant* locked = secretsCall(
                    bus, collection, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"))) {
                GVariant* value = nullptr;
                g_variant_get(locked, "(v)", &value);
                open = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                       !g_variant_get_boolean(value);
                if (value != nullptr) {
                    g_variant_unref(value);
                }
                g_variant_unref(locked);
            }
        }
        g_variant_unref(alias);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return open;
}

}  // namespace tovin::secrets
