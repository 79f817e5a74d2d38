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

#include "FakeWatcher.h"
#include "PrivateBus.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Shell/MenuBarLabel.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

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
    test::FakeWatcher watcher;
    QThread thread;
    watcher.moveToThread(&thread);
    thread.start();
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    ASSERT_TRUE(desktop.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(desktop.registerService(test::FakeWatcher::service));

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
