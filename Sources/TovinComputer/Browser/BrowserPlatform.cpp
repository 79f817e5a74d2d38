#include "TovinComputer/Browser/BrowserPlatform.h"

namespace tovin {

namespace {

bool browserPlatformSet(const DesktopEntries::Environment& environment, const char* name) {
    const std::optional<std::string> value = environment(name);
    return value && !value->empty();
}

}  // namespace

bool browserOnWayland(const DesktopEntries::Environment& environment) {
    return !browserPlatformSet(environment, "DISPLAY") &&
           browserPlatformSet(environment, "WAYLAND_DISPLAY");
}

std::optional<std::string> browserPlatformFlag(const DesktopEntries::Environment& environment) {
    if (browserPlatformSet(environment, "DISPLAY")) {
        return "--ozone-platform=x11";
    }
    if (browserOnWayland(environment)) {
        return "--ozone-platform=wayland";
    }
    return std::nullopt;
}

}  // namespace tovin
