#include "Screen/BusSignal.h"

#include <exception>
#include <thread>

namespace tovin::driver {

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
