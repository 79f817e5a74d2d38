#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tovin::test {

// A notification server on the private bus, on a thread of its own so that the app's blocking
// calls from the main thread are answered.
class FakeNotificationServer final : public QDBusVirtualObject {
  public:
    struct Notify {
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit FakeNotificationServer(QStringList capabilities)
        : capabilities_(std::move(capabilities)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() == "Notify") {
            const QList<QVariant> args = message.arguments();
            Notify notify;
            notify.replaces = args.value(1).toUInt();
            notify.summary = args.value(3).toString();
            notify.body = args.value(4).toString();
            notify.actions = args.value(5).toStringList();
            notify.hints = qdbus_cast<QVariantMap>(args.value(6));
            {
                QMutexLocker lock(&mutex_);
                notify.id = notify.replaces != 0 ? notify.replaces : ++next_;
            }
            // Listed once answered, as a notice is on screen: a click the test sends after seeing
            // it follows the number on the bus.
            connection.send(message.createReply(QVariant(notify.id)));
            {
                QMutexLocker lock(&mutex_);
                posted_.push_back(notify);
            }
            return true;
        }
        return false;
    }

    std::vector<Notify> posted() const {
        QMutexLocker lock(&mutex_);
        return posted_;
    }

  private:
    QStringList capabilities_;
    mutable QMutex mutex_;
    uint next_ = 40;
    std::vector<Notify> posted_;
};

}  // namespace tovin::test
