#include "Screen/BusSignal.h"

#include "Screen/PipeWireFrames.h"

#include <exception>
#include <iostream>
#include <thread>

namespace tovin::driver {

bool busNameHasOwner(GDBusConnection* bus, const char* name, int timeoutMs) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

GVariant* callOrRefuse(GDBusConnection* bus, const char* service, const std::string& path,
                       const char* interface, const char* method, GVariant* parameters,
                       const char* replyType, int timeoutMs, const std::string& refusal) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, service, path.c_str(), interface, method, parameters,
                                    replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (reply == nullptr) {
        // The service's own words go to the driver's log: they name D-Bus sessions and
        // connections, which the app would take for a lost connection to the driver.
        std::cerr << "tovin-driver: " << method << ": "
                  << (error != nullptr ? error->message : "no answer") << "\n";
        g_clear_error(&error);
        throw ScreenTrouble(refusal);
    }
    return reply;
}

void awaitSignal(GDBusConnection* bus, const char* sender, const char* interface,
                 const char* member, const std::string& path, GDBusSignalCallback handler,
                 void* data, const std::function<void()>& request,
                 const std::function<bool()>& answered, std::chrono::milliseconds within) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const guint subscription =
        g_dbus_connection_signal_subscribe(bus, sender, interface, member, path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, handler, data, nullptr);
    std::exception_ptr failure;
    try {
        request();
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!answered() && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(context, FALSE)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace tovin::driver
