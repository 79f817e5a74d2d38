#include "TovinApp/Shell/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace tovin {
namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 1000;

// logind's word on this session: the session of the process (or of its seat's user) and its
// LockedHint.
bool logindLocked() {
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall("org.freedesktop.login1",
                                                      "/org/freedesktop/login1/session/auto",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.freedesktop.login1.Session") << QString("LockedHint");
    get.setAutoStartService(false);
    const QDBusMessage reply = system.call(get, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::function<bool()> locked)
    : locked_(locked ? std::move(locked) : std::function<bool()>(logindLocked)) {}

DesktopNotifications::~DesktopNotifications() {
    *alive_ = false;
}

bool DesktopNotifications::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    QDBusConnectionInterface* names = bus.interface();
    const bool owned = names->isServiceRegistered(kService).value();
    if (!owned) {
        const QDBusMessage ask =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "ListActivatableNames");
        const QDBusMessage reply = bus.call(ask, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !reply.arguments().front().toStringList().contains(kService)) {
            return false;
        }
    }
    if (!subscribed_) {
        subscribed_ = bus.connect(QString(), kPath, kInterface, "ActionInvoked", this,
                                  SLOT(actionInvoked(uint, QString)));
    }
    return true;
}

bool DesktopNotifications::readsMarkup() {
    if (!markup_) {
        const QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(ask, QDBus::Block, kCallTimeoutMs);
        // Asked again at the next notice when the server did not answer.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        markup_ = reply.arguments().front().toStringList().contains("body-markup");
    }
    return *markup_;
}

QString DesktopNotifications::bodyText(const std::string& body, bool markup) {
    const QString text = QString::fromStdString(body);
    return markup ? text.toHtmlEscaped() : text;
}

void DesktopNotifications::post(const Notice& notice) {
    QStringList actions;
    for (const auto& [id, title] : notice.actions) {
        actions << QString::fromStdString(id) << QString::fromStdString(title);
    }
    QVariantMap hints;
    hints.insert("sound-name", QString("message-new-instant"));
    hints.insert("desktop-entry", QString("tovin"));
    const auto earlier = numbers_.find(notice.id);
    const uint replaces = earlier != numbers_.end() ? earlier->second : 0;

    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    notify << QString("Tovin") << replaces << QString() << QString::fromStdString(notice.title)
           << bodyText(notice.body, readsMarkup()) << actions << hints << -1;
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(notify, kCallTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, alive, id = notice.id, info = notice.userInfo](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            if (alive.expired() || reply.isError()) {
                return;  // a failed notice is not shown; nothing else changes
            }
            const std::uint32_t number = reply.value();
            if (const auto old = numbers_.find(id);
                old != numbers_.end() && old->second != number) {
                infos_.erase(old->second);
            }
            numbers_[id] = number;
            infos_[number] = info;
        });
}

std::optional<std::uint32_t> DesktopNotifications::serverID(const std::string& notice) const {
    const auto found = numbers_.find(notice);
    if (found == numbers_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool DesktopNotifications::sessionLocked() {
    return locked_();
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    const auto info = infos_.find(id);
    if (info == infos_.end() || !clicked_) {
        return;  // another program's notice, or one from before this run
    }
    // Copied: the handler may post a newer notice that replaces this entry.
    const std::map<std::string, std::string> userInfo = info->second;
    clicked_(action.toStdString(), userInfo);
}

}  // namespace tovin
