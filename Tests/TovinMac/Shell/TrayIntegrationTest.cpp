#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>

#include <cstdlib>

#include "PrivateBus.h"
#include "Support/ManualExecutor.h"
#include "TovinMac/Shell/MenuBarLabel.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

const QString kWatcher = "org.kde.StatusNotifierWatcher";

// The desktop's side of the tray on the private bus: a StatusNotifierWatcher with a host, which
// notes the items that register. On a thread of its own, so the app's blocking calls are answered.
class FakeWatcher final : public QDBusVirtualObject {
  public:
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

template <class Done>
bool trayWaitFor(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(TrayIntegrationTest, TheItemRegistersAndActivateOpensThePanel) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs the test display";
    }
    // Kept until the program ends: the tray's own connection must not lose its bus under it.
    static test::PrivateBus* const bus = new test::PrivateBus;
    ASSERT_FALSE(bus->address().empty());
    testing::qtTestApp(false);  // on the test display, whose platform has the tray
    FakeWatcher watcher;
    QThread thread;
    watcher.moveToThread(&thread);
    thread.start();
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    ASSERT_TRUE(desktop.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(desktop.registerService(kWatcher));

    ASSERT_TRUE(MenuBarLabel::trayAvailable());

    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    int opens = 0;
    {
        MenuBarLabel label(store, MenuBarContent::Actions{
                                      .newTask = {},
                                      .openMain = [&] { ++opens; },
                                      .activate = {},
                                      .makeScreen = {},
                                  });
        EXPECT_EQ(label.icon()->toolTip().toStdString(), "Tovin");
        ASSERT_TRUE(trayWaitFor([&] { return !watcher.items().isEmpty(); }));

        const QString item = watcher.items().front();
        QDBusMessage activate = QDBusMessage::createMethodCall(
            item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
        activate << 10 << 10;
        desktop.send(activate);
        ASSERT_TRUE(trayWaitFor([&] {
            return label.panel() != nullptr && label.panel()->isVisible();
        })) << item.toStdString();
        EXPECT_GE(label.panel()->width(), MenuBarContent::panelWidth);
    }
    desktop.unregisterObject("/StatusNotifierWatcher");
    thread.quit();
    thread.wait();
}

}  // namespace
}  // namespace tovin
