#include "TovinApp/Browser/ChromeSetupModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Support/ManualExecutor.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using Status = ChromeExtension::Status;

class ChromeSetupModelTest : public ::testing::Test {
  protected:
    ChromeSetupModel& make() {
        ChromeSetupModel::Services services;
        services.main = main;
        services.defaults = defaults;
        services.worker = [](std::function<void()> job) { job(); };
        services.status = [this] {
            ++probes;
            return link;
        };
        services.setUp = [this] {
            if (failSetUp) {
                throw std::runtime_error("no bridge");
            }
            ++shown;
        };
        services.manifestInPlace = [this] { return manifest; };
        services.extensionFolder = [] { return std::filesystem::path("/opt/tovin/ext"); };
        model = std::make_unique<ChromeSetupModel>(std::move(services));
        return *model;
    }

    // Runs what is posted, then moves the executor's time on.
    void after(std::chrono::seconds seconds) {
        main->runReady();
        main->advance(seconds);
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    Status link = Status::notSetUp;
    bool manifest = false;
    bool failSetUp = false;
    int probes = 0;
    int shown = 0;
    std::unique_ptr<ChromeSetupModel> model;
};

TEST_F(ChromeSetupModelTest, MakingTheModelWritesNothing) {
    defaults->set("tovin.chrome.sites", nlohmann::json{"WWW.Shop.example"});
    manifest = true;
    make();
    EXPECT_TRUE(model->enabled());  // undecided, with the manifest in place
    EXPECT_EQ(model->sites(), std::vector<std::string>{"shop.example"});
    EXPECT_FALSE(model->status());
    EXPECT_FALSE(defaults->get("tovin.chrome.enabled"));
    EXPECT_EQ(defaults->get("tovin.chrome.sites"), nlohmann::json{"WWW.Shop.example"});
    EXPECT_EQ(probes, 0);
}

TEST_F(ChromeSetupModelTest, ARefreshDecidesOnlyWhenConnectedAndUndecided) {
    struct Case {
        const char* name;
        Status link;
        std::optional<bool> stored;  // "tovin.chrome.enabled" before
        bool manifest;
        bool enabled;                 // after the refresh
        std::optional<bool> written;  // "tovin.chrome.enabled" after
    };
    const std::vector<Case> cases{
        {"no Chrome keeps the choice", Status::noChrome, std::nullopt, true, true, std::nullopt},
        {"no Chrome keeps a stored yes", Status::noChrome, true, false, true, true},
        {"connected while undecided sets it", Status::connected, std::nullopt, false, true, true},
        {"a decided no stays", Status::connected, false, true, false, false},
        {"a decided yes stays", Status::connected, true, false, true, true},
        {"waiting decides nothing", Status::waiting, std::nullopt, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = std::make_shared<MemoryUserDefaults>();
        if (c.stored) {
            defaults->set("tovin.chrome.enabled", *c.stored);
        }
        link = c.link;
        manifest = c.manifest;
        make();
        model->refresh();
        main->runReady();
        EXPECT_EQ(model->status(), c.link);
        EXPECT_EQ(model->enabled(), c.enabled);
        const auto written = defaults->get("tovin.chrome.enabled");
        EXPECT_EQ(written ? std::optional<bool>(written->get<bool>()) : std::nullopt, c.written);
    }
}

TEST_F(ChromeSetupModelTest, EachRefreshWritesTheSitesBack) {
    make();
    model->refresh();
    main->runReady();
    EXPECT_EQ(defaults->get("tovin.chrome.sites"), nlohmann::json::array());
    // Another window changed the list in between: the refresh takes it, in its stored form.
    defaults->set("tovin.chrome.sites", nlohmann::json{"Mail.Example", "www.shop.example"});
    int told = 0;
    auto token = model->observe([&] { ++told; });
    model->refresh();
    main->runReady();
    EXPECT_EQ(model->sites(), (std::vector<std::string>{"mail.example", "shop.example"}));
    EXPECT_EQ(defaults->get("tovin.chrome.sites"),
              (nlohmann::json{"mail.example", "shop.example"}));
    EXPECT_GE(told, 1);
    // What the person edits goes through the store's own form.
    model->setSites({"News.Example", ""});
    EXPECT_EQ(model->sites(), std::vector<std::string>{"news.example"});
    EXPECT_EQ(defaults->get("tovin.chrome.sites"), nlohmann::json{"news.example"});
}

TEST_F(ChromeSetupModelTest, AWatchThatReachesTheExtensionSwitchesBrowsingToChrome) {
    make();
    model->setEnabled(false);  // "Tovin’s own browser"
    link = Status::waiting;
    model->setUp();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(model->isWatching());
    after(std::chrono::seconds(2));
    after(std::chrono::seconds(2));
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(model->enabled());
    link = Status::connected;
    after(std::chrono::seconds(2));
    EXPECT_EQ(probes, 4);
    EXPECT_TRUE(model->enabled());
    EXPECT_EQ(defaults->get("tovin.chrome.enabled"), true);
    EXPECT_FALSE(model->isWatching());
    // The watch ended at the first connected.
    after(std::chrono::seconds(60));
    EXPECT_EQ(probes, 4);
}

TEST_F(ChromeSetupModelTest, TheWatchGivesUpAfterItsAttempts) {
    make();
    link = Status::waiting;
    model->setUp();
    for (int i = 0; i < 200; ++i) {
        after(std::chrono::seconds(2));
    }
    EXPECT_EQ(probes, ChromeSetupModel::watchAttempts);
    EXPECT_EQ(model->status(), Status::waiting);
    EXPECT_FALSE(model->isWatching());
    EXPECT_EQ(main->delayedCount(), 0U);
}

TEST_F(ChromeSetupModelTest, ASecondSetUpOrAStopEndsTheWatch) {
    make();
    link = Status::waiting;
    model->setUp();
    after(std::chrono::seconds(1));
    model->setUp();  // one loop from here on, with fresh attempts
    main->runReady();
    EXPECT_EQ(probes, 2);
    after(std::chrono::seconds(10));
    EXPECT_EQ(probes, 2 + 5);  // one probe every two seconds, not two
    EXPECT_EQ(shown, 2);
    model->stopWatching();
    EXPECT_FALSE(model->isWatching());
    after(std::chrono::seconds(10));
    EXPECT_EQ(probes, 7);
    EXPECT_EQ(main->delayedCount(), 0U);
    // A refresh after the stop probes once and does not poll.
    model->refresh();
    after(std::chrono::seconds(10));
    EXPECT_EQ(probes, 8);
}

TEST_F(ChromeSetupModelTest, AFailedSetUpShowsItsProblemAndNeitherOpensNorPolls) {
    make();
    failSetUp = true;
    model->setUp();
    EXPECT_EQ(model->problem(), "Couldn’t set up the extension");
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(model->isWatching());
    after(std::chrono::seconds(10));
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(model->status());
    // A set-up that works clears it.
    failSetUp = false;
    model->setUp();
    EXPECT_FALSE(model->problem());
    EXPECT_TRUE(model->isWatching());
}

TEST_F(ChromeSetupModelTest, AProbeLandingAfterTheModelWentDoesNothing) {
    std::function<void()> held;
    ChromeSetupModel::Services services;
    services.main = main;
    services.defaults = defaults;
    services.worker = [&](std::function<void()> job) { held = std::move(job); };
    services.status = [] { return Status::connected; };
    services.setUp = [] {};
    services.manifestInPlace = [] { return false; };
    auto gone = std::make_unique<ChromeSetupModel>(std::move(services));
    gone->setUp();
    gone.reset();
    held();
    main->runReady();
    EXPECT_FALSE(defaults->get("tovin.chrome.enabled"));
}

TEST(ChromeSetupWordsTest, TheBrowserStepNamesThePersonsBrowserThroughout) {
    // Every text of the browser step, the card and the Browser part as a Chromium desktop shows it.
    const std::pair<const char*, const char*> cases[] = {
        {"In Chrome, open chrome://extensions, turn on Developer mode, click Load unpacked and "
         "choose this folder:",
         "In Chromium, open chrome://extensions, turn on Developer mode, click Load unpacked and "
         "choose this folder:"},
        {"Add to Chrome", "Add to Chromium"},
        {"Checking Chrome…", "Checking Chromium…"},
        {"Waiting for the extension in Chrome", "Waiting for the extension in Chromium"},
        {"Use My Chrome", "Use My Chromium"},
        {"Tovin works in your Chrome.", "Tovin works in your Chromium."},
        {"To connect again (another Chrome profile, or after removing the extension)",
         "To connect again (another Chromium profile, or after removing the extension)"},
        {"Chrome shows a bar while it does. When Chrome is closed",
         "Chromium shows a bar while it does. When Chromium is closed"},
        // Addresses and longer words stay.
        {"chrome://extensions", "chrome://extensions"},
        {"a Chromebook, Chrome:", "a Chromebook, Chromium:"},
        {"ChromeOS", "ChromeOS"},
        {"Tovin’s own browser", "Tovin’s own browser"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(ChromeSetupModel::inBrowserWords(text, "Chromium"), shown) << text;
        EXPECT_EQ(ChromeSetupModel::inBrowserWords(text, "Chrome"), text) << text;
    }
}

TEST_F(ChromeSetupModelTest, TheModelNamesTheBrowserItWasGiven) {
    ChromeSetupModel::Services services;
    services.main = main;
    services.defaults = defaults;
    services.worker = [](std::function<void()> job) { job(); };
    services.status = [] { return Status::notSetUp; };
    services.manifestInPlace = [] { return false; };
    services.browserName = [] { return std::string("Chromium"); };
    const ChromeSetupModel named(std::move(services));
    EXPECT_EQ(named.browser(), "Chromium");
    EXPECT_EQ(named.named("Connected to your Chrome"), "Connected to your Chromium");
}

}  // namespace
}  // namespace tovin
