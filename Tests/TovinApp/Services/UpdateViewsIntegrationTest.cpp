// The update notice, the About part and the About panel on the test display, with pictures of
// each for a reviewer: build/<preset>/screenshots/update-*.png.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <fstream>
#include <thread>

#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Services/AboutPanel.h"
#include "TovinApp/Services/UpdateNotice.h"
#include "TovinApp/Settings/AboutSettings.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Kind = Updater::State::Kind;

void picture(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.show();
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(widget.grab().save(folder + "/update-" + QString::fromStdString(name) + ".png"))
        << name;
}

// An installed app whose updater downloads from a loopback server.
struct ViewsFixture {
    ViewsFixture() {
        testing::qtTestApp(false);
        testing::useFixedAppearance();
        fs::create_directories(install / "bin");
        fs::create_directories(install / "share/tovin");
        std::ofstream(install / "bin/tovin") << "#!/bin/sh\n";
        std::ofstream(install / Updater::releaseMarker) << "1.0\n";
        defaults->set(std::string(UpdateManifest::addressKey), server.url("/latest.json"));
        Updater::Services services;
        services.main = main;
        services.defaults = defaults;
        services.program = install / "bin/tovin";
        services.version = "1.0";
        services.publicKey = "";
        updater = std::make_unique<Updater>(services);
    }

    bool settle(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            main->runReady();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    test::TempDir home;
    fs::path install = home / "Apps/Tovin";
    test::LoopbackServer server;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<Updater> updater;
};

TEST(UpdateViewsIntegrationTest, TheNoticeShowsOnlyAnOfferAndFollowsAnInstall) {
    ViewsFixture fixture;
    // In a sidebar column, as the main window places it.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* placed = new UpdateNotice(*fixture.updater);
    layout->addWidget(placed);
    column.setFixedWidth(260);
    column.show();
    UpdateNotice& notice = *placed;
    EXPECT_FALSE(notice.isVisible());  // nothing offered: no space taken

    fixture.updater->pretend("9.9");
    ASSERT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.titleLabel()->text(), "Tovin 9.9 is available");
    EXPECT_EQ(notice.button()->text(), "Update and Restart");
    picture(notice, "notice-offered");

    // The made-up record's download fails; "Try Again" starts an install, not a check.
    fixture.server.reply("GET", "/Tovin.tar.gz", test::LoopbackReply::text("", 500));
    notice.button()->click();
    ASSERT_TRUE(fixture.settle([&] { return fixture.updater->state().kind == Kind::failed; }));
    EXPECT_EQ(notice.captionLabel()->text(), "Couldn’t download the update. Try again later.");
    EXPECT_EQ(notice.button()->text(), "Try Again");
    picture(notice, "notice-failed");

    fixture.server.reply("GET", "/Tovin.tar.gz",
                         test::LoopbackReply::stallAfter(std::string(3 << 19, 'x')));
    notice.button()->click();
    ASSERT_TRUE(fixture.settle([&] {
        return fixture.updater->state().kind == Kind::downloading &&
               fixture.updater->state().received > 0;
    }));
    // A check while downloading does nothing.
    fixture.updater->check();
    EXPECT_EQ(fixture.updater->state().kind, Kind::downloading);
    EXPECT_TRUE(fixture.server.requestsFor("/latest.json").empty());
    EXPECT_TRUE(notice.progressBar()->isVisible());
    EXPECT_EQ(notice.captionLabel()->text(), "Downloading 1 of 1 MB");
    EXPECT_FALSE(notice.button()->isVisible());
    picture(notice, "notice-downloading");
}

TEST(UpdateViewsIntegrationTest, TheMainWindowsSidebarCarriesTheNotice) {
    ViewsFixture fixture;
    Updater::setShared(fixture.updater.get());
    fixture.updater->pretend("9.9");
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const auto store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    MainWindow window(*store, [](const std::string&) {});
    testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "update-main-window", 1000,
                         680);
    std::vector<UpdateNotice*> notices;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (auto* notice = dynamic_cast<UpdateNotice*>(child)) {
            notices.push_back(notice);
        }
    }
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_TRUE(notices.front()->isVisible());
    Updater::setShared(nullptr);
}

TEST(UpdateViewsIntegrationTest, TheAboutPartShowsTheStatusAndChecks) {
    ViewsFixture fixture;
    fixture.server.reply(
        "GET", "/latest.json",
        test::LoopbackReply::json(R"({"version": "1.0", "url": ")" + fixture.server.url("/x") +
                                  R"(", "sha256": "ab"})"));
    AboutSettings::Services services;
    services.updater = fixture.updater.get();
    services.main = fixture.main;
    services.installedApp = false;
    services.version = "1.0";
    services.build = "7";
    services.computer = "Ryzen 7 · 32 GB";
    AboutSettings about(services);
    about.resize(640, 900);
    EXPECT_EQ(about.versionLabel()->text(), "Development build");
    EXPECT_EQ(about.statusLabel()->text(), "Not checked yet");
    EXPECT_EQ(about.updateButton()->text(), "Check Now");
    picture(about, "about-not-checked");

    about.updateButton()->click();
    EXPECT_EQ(about.statusLabel()->text(), "Checking…");
    EXPECT_FALSE(about.updateButton()->isEnabled());
    ASSERT_TRUE(fixture.settle([&] { return fixture.updater->state().kind == Kind::upToDate; }));
    EXPECT_TRUE(about.statusLabel()->text().startsWith("Up to date · checked "));
    EXPECT_TRUE(about.updateButton()->isEnabled());

    fixture.updater->pretend("9.9");
    EXPECT_EQ(about.statusLabel()->text(), "Tovin 9.9 is available");
    EXPECT_EQ(about.updateButton()->text(), "Update and Restart");
    picture(about, "about-offered");
}

TEST(UpdateViewsIntegrationTest, TheAboutPanel) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    QDialog* panel = AboutPanel::show();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(AboutPanel::show(), panel);  // one at a time
    bool credits = false;
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        credits = credits || label->text().startsWith(
                                 "Your private AI coworker for your "
                                 "computer.\nRunning on ");
    }
    EXPECT_TRUE(credits);
    picture(*panel, "about-panel");
    panel->close();
}

}  // namespace
}  // namespace tovin
