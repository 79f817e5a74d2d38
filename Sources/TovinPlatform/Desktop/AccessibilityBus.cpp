#include "TovinPlatform/Desktop/AccessibilityBus.h"

#include <gio/gio.h>

namespace tovin {
namespace {

// A private connection: the shared one ends the whole process when the session bus goes away.
GDBusConnection* accessibilitySessionBus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) {
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return connection;
}

void accessibilityBusClose(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace

bool accessibilityBusEnabled() {
    GDBusConnection* connection = accessibilitySessionBus();
    if (connection == nullptr) {
        return false;
    }
    bool enabled = false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            enabled = g_variant_get_boolean(value) != 0;
        }
        if (value != nullptr) {
            g_variant_unref(value);
        }
        g_variant_unref(reply);
    }
    accessibilityBusClose(connection);
    return enabled;
}

bool enableAccessibilityBus() {
    GDBusConnection* connection = accessibilitySessionBus();
    if (connection == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    accessibilityBusClose(connection);
    return accessibilityBusEnabled();
}

}  // namespace tovin
