#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace tovin::driver {

// A method call that must succeed: its reply, or a ScreenTrouble of `refusal` (the service's
// reason goes to standard error). The parameters are consumed.
GVariant* callOrRefuse(GDBusConnection* bus, const char* service, const std::string& path,
                       const char* interface, const char* method, GVariant* parameters,
                       const char* replyType, int timeoutMs, const std::string& refusal);

// Whether a connection owns `name` on `bus` now; false when the bus doesn't answer within
// `timeoutMs`.
bool busNameHasOwner(GDBusConnection* bus, const char* name, int timeoutMs);

// Sends a request whose answer comes as a D-Bus signal, and waits for it: `handler` is subscribed
// to `member` of `interface` on `path` from `sender` before `request` runs, on a main context of
// this call's own (nothing else of the driver's runs meanwhile), which then runs until `answered()`
// holds or `within` has passed. The subscription is gone when it returns; what `request` throws
// is thrown then.
void awaitSignal(GDBusConnection* bus, const char* sender, const char* interface,
                 const char* member, const std::string& path, GDBusSignalCallback handler,
                 void* data, const std::function<void()>& request,
                 const std::function<bool()>& answered, std::chrono::milliseconds within);

}  // namespace tovin::driver
