#include "TovinApp/Shell/DesktopNotifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QVariantMap>

#include <chrono>

#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Shell/Notifier.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

template <class Done>
bool waitFor(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

void click(uint id, const QString& action) {
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << action;
    server.send(signal);
}

TovinTask task(const Uuid& id, TaskState state, std::optional<HelpRequest> help = std::nullopt,
               std::string status = "Working") {
    return TovinTask(id, "Pay the electricity bill", "Electricity <bill>", state, std::move(status),
                     {}, std::move(help), {}, Date(800'000'000), std::nullopt);
}

struct ServerFixture {
    explicit ServerFixture(QStringList capabilities) : fake(std::move(capabilities)) {
        testing::qtTestApp();
        fake.moveToThread(&thread);
        thread.start();
        QDBusConnection server =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
        registered = server.registerVirtualObject("/org/freedesktop/Notifications", &fake) &&
                     server.registerService("org.freedesktop.Notifications");
    }
    ~ServerFixture() {
        QDBusConnection server =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
        server.unregisterObject("/org/freedesktop/Notifications");
        server.unregisterService("org.freedesktop.Notifications");
        thread.quit();
        thread.wait();
    }

    test::PrivateBus bus;  // first: the connections below are made on it
    test::FakeNotificationServer fake;
    QThread thread;
    bool registered = false;
};

TEST(DesktopNotificationsIntegrationTest, WithoutAServerTheNotifierIsInert) {
    test::PrivateBus bus;
    testing::qtTestApp();
    ASSERT_FALSE(bus.address().empty());
    DesktopNotifications notifications([] { return false; });
    EXPECT_FALSE(notifications.available());
}

TEST(DesktopNotificationsIntegrationTest, NoticesReplaceByIdAndClicksComeBackAsTheNoticesUserInfo) {
    ServerFixture fixture({"body", "body-markup", "actions"});
    ASSERT_TRUE(fixture.registered);

    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const Uuid id = Uuid::random();
    Approval first{
        Uuid::random(), Approval::Kind::buy, "Pay €42.10 to Voltia", {"card ending 4242"}};
    PrototypeStore store({task(id, TaskState::needsYou, HelpRequest::approval(first))}, {},
                         std::move(services));
    bool locked = false;
    int lockAsked = 0;
    auto server = std::make_shared<DesktopNotifications>([&] {
        ++lockAsked;
        return locked;
    });
    std::vector<Uuid> opened;
    Notifier notifier(
        store, [&](const Uuid& task) { opened.push_back(task); },
        Notifier::Services{server, [] { return false; }});
    notifier.install();

    ASSERT_TRUE(waitFor([&] { return server->serverID(id.string()).has_value(); }));
    std::vector<test::FakeNotificationServer::Notify> posted = fixture.fake.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].summary, "Pay €42.10 to Voltia");
    EXPECT_EQ(posted[0].replaces, 0u);
    EXPECT_EQ(posted[0].actions,
              (QStringList{"default", "Open", "approve", "Approve", "open", "Open"}));
    EXPECT_EQ(posted[0].hints.value("sound-name").toString(), "message-new-instant");
    const uint number = *server->serverID(id.string());

    // A newer approval replaces the notice; the older number's Approve no longer answers.
    Approval second{Uuid::random(), Approval::Kind::buy, "Pay €420.00 to Voltia", {}};
    store.receive(task(id, TaskState::needsYou, HelpRequest::approval(second)));
    main->advance(PrototypeStore::gatherFor);
    main->runReady();
    ASSERT_TRUE(waitFor([&] { return fixture.fake.posted().size() == 2; }));
    posted = fixture.fake.posted();
    EXPECT_EQ(posted[1].replaces, number);
    // The body is escaped for a server that reads markup.
    EXPECT_EQ(posted[1].body, "Electricity &lt;bill&gt;");

    // Locked: nothing; unlocked: the shown approval is answered.
    locked = true;
    click(number, "approve");
    ASSERT_TRUE(waitFor([&] { return lockAsked == 1; }));
    EXPECT_EQ(store.task(id)->state, TaskState::needsYou);
    locked = false;
    click(number, "approve");
    ASSERT_TRUE(waitFor([&] { return store.task(id)->state == TaskState::done; }));
    EXPECT_TRUE(opened.empty());

    // A click on the notice itself opens the task; another program's number does nothing.
    click(number + 100, "default");
    click(number, "default");
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<Uuid>{id});
}

TEST(DesktopNotificationsIntegrationTest, BodyIsLeftAsItIsForAPlainServer) {
    EXPECT_EQ(DesktopNotifications::bodyText("a < b & c", false).toStdString(), "a < b & c");
    EXPECT_EQ(DesktopNotifications::bodyText("a < b & c", true).toStdString(), "a &lt; b &amp; c");
}

}  // namespace
}  // namespace tovin
