#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>

namespace tovin::test {

// The desktop's side of the tray on the private bus: a StatusNotifierWatcher with a host, which
// notes the items that register. On a thread of its own, so the app's blocking calls are answered.
class FakeWatcher final : public QDBusVirtualObject {
  public:
    static constexpr const char* service = "org.kde.StatusNotifierWatcher";

    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\">"
               "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\">"
               "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == "IsStatusNotifierHostRegistered") {
                value = true;
            } else if (name == "ProtocolVersion") {
                value = 0;
            } else {
                value = QStringList(items());
            }
            if (message.member() == "GetAll") {
                QVariantMap all{{"IsStatusNotifierHostRegistered", true},
                                {"ProtocolVersion", 0},
                                {"RegisteredStatusNotifierItems", QStringList(items())}};
                connection.send(message.createReply(QVariant::fromValue(all)));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            }
            return true;
        }
        if (message.member() == "RegisterStatusNotifierItem") {
            QString service = message.arguments().value(0).toString();
            if (!service.startsWith(':') && !service.contains('.')) {
                service = message.service();
            }
            {
                QMutexLocker lock(&mutex_);
                items_ << (service.startsWith('/') ? message.service() : service);
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    QStringList items() const {
        QMutexLocker lock(&mutex_);
        return items_;
    }

  private:
    mutable QMutex mutex_;
    QStringList items_;
};

}  // namespace tovin::test
