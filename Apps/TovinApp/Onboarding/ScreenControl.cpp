#include "TovinApp/Onboarding/ScreenControl.h"

#include <xcb/xcb.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

ScreenControl ScreenControl::from(const Facts& facts) {
    if (!facts.wayland) {
        return {facts.xtest ? Way::xtest : Way::none, facts.xtest};
    }
    if (facts.mutter) {
        return {Way::mutter, true};
    }
    if (facts.portal) {
        return {Way::portal, facts.portalAnswered};
    }
    return {};
}

ScreenControl::Facts ScreenControl::read() {
    Facts facts;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    facts.wayland = (wayland != nullptr && *wayland != '\0') ||
                    (type != nullptr && std::string_view(type) == "wayland");
    if (!facts.wayland) {
        xcb_connection_t* display = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(display) == 0) {
            xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
                display, xcb_query_extension(display, std::strlen("XTEST"), "XTEST"), nullptr);
            facts.xtest = reply != nullptr && reply->present != 0;
            std::free(reply);
        }
        xcb_disconnect(display);
        return facts;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return facts;
    }
    facts.mutter = bus.interface()->isServiceRegistered("org.gnome.Mutter.RemoteDesktop").value();
    QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                      "/org/freedesktop/portal/desktop",
                                                      "org.freedesktop.DBus.Properties", "Get");
    ask << QString("org.freedesktop.portal.RemoteDesktop") << QString("AvailableDeviceTypes");
    const QDBusMessage answer = bus.call(ask, QDBus::Block, 3000);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        const uint devices = answer.arguments().front().value<QDBusVariant>().variant().toUInt();
        facts.portal = (devices & 1u) != 0;  // a keyboard
    }
    // The driver keeps the portal's answer (its restore token) once the person has given it.
    std::error_code none;
    facts.portalAnswered =
        std::filesystem::file_size(AppPaths::fromEnvironment().portalRestoreToken(), none) > 0 &&
        !none;
    return facts;
}

std::string ScreenControl::reason(const ScreenControl& control) {
    switch (control.way) {
        case Way::xtest:
        case Way::mutter:
            break;
        case Way::portal:
            if (!control.allowed) {
                return "So Tovin can click and type in your desktop apps. Your desktop asks you "
                       "once, the first time a task needs it.";
            }
            break;
        case Way::none:
            return "This desktop lets no app click and type for you: Tovin works in your apps "
                   "through accessibility alone.";
    }
    return "So Tovin can click and type in your desktop apps when a task needs it.";
}

}  // namespace tovin
