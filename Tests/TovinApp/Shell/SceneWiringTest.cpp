#include "TovinApp/Shell/SceneWiring.h"

#include "TovinApp/Shell/DeveloperChecks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Date kNow(800'000'000);

class FakeBar final : public WalkthroughBar {
  public:
    void show() override { ++shows; }
    std::string text() const override { return text_; }
    void setText(std::string text) override { text_ = std::move(text); }
    void submit() override {}
    void hide() override {}
    MicState mic() const override { return MicState::off; }
    void setMic(MicState) override {}

    int shows = 0;
    std::string text_;
};

struct WiringFixture {
    explicit WiringFixture(bool backend = false) {
        PrototypeStore::Services storeServices;
        storeServices.main = main;
        storeServices.defaults = std::make_shared<MemoryUserDefaults>();
        storeServices.now = [] { return kNow; };
        if (backend) {
            storeServices.backend = this->backend;
        }
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(storeServices));
        defaults->set("onboardingDone", true);

        SceneWiring::Services services;
        services.main = main;
        services.defaults = defaults;
        services.now = [] { return kNow; };
        services.commandBar = bar;
        services.attach = [this](const std::vector<Url>& files) {
            attached.insert(attached.end(), files.begin(), files.end());
        };
        services.measureOpen = [](int runs, std::function<void(std::vector<double>)> done) {
            std::vector<double> times;
            for (int i = runs; i > 0; --i) {
                times.push_back(i / 1000.0);  // 20 ms first, then faster
            }
            done(times);
        };
        services.openWindow = [this](const std::string& scene) { opened.push_back(scene); };
        services.makeRoutineClock = [this] {
            ++made["clock"];
            return std::make_shared<int>(1);
        };
        services.makeNotifier = [this] {
            ++made["notifier"];
            return std::make_shared<int>(2);
        };
        services.makePushToTalk = [this] {
            ++made["pushToTalk"];
            return std::make_shared<int>(3);
        };
        services.tidyCheck = [](const std::string& text, std::function<void(std::string)> done) {
            done("tidyCheck helper=rules in 0.1 seconds: " + text);
        };
        services.keychainCheck = [] {
            return std::string("keychainCheck modern=true saved=true status=0 read=ok");
        };
        services.log = [this](const std::string& line) { logged.push_back(line); };
        services.print = [this](const std::string& line) { printed.push_back(line); };
        services.quit = [this] { ++quits; };
        wiring = std::make_unique<SceneWiring>(*store, kept, std::move(services));
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeBar> bar = std::make_shared<FakeBar>();
    std::unique_ptr<PrototypeStore> store;
    SceneWiring::Slots kept;
    std::unique_ptr<SceneWiring> wiring;
    std::map<std::string, int> made;
    std::vector<std::string> opened;
    std::vector<Url> attached;
    std::vector<std::string> logged;
    std::vector<std::string> printed;
    int quits = 0;
};

TEST(SceneWiringTest, SecondShowMakesNothingAgainButObeysTheSwitchesAgain) {
    struct Case {
        const char* name;
        bool backend;
        std::map<std::string, int> made;
    };
    const Case cases[] = {
        {"with a back end", true, {{"clock", 1}, {"notifier", 1}, {"pushToTalk", 1}}},
        {"sample data: no routine clock", false, {{"notifier", 1}, {"pushToTalk", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WiringFixture fixture(c.backend);
        fixture.defaults->set("keychainCheck", true);
        fixture.wiring->appeared();
        fixture.wiring->appeared();
        EXPECT_EQ(fixture.made, c.made);
        EXPECT_EQ(fixture.quits, 2);
        EXPECT_EQ(fixture.logged.size(), 2u);
        EXPECT_TRUE(fixture.opened.empty());  // onboarding is done
    }
}

TEST(SceneWiringTest, TheWelcomeWindowOpensForANewPersonUnlessScriptedRepliesThink) {
    for (const bool scripted : {false, true}) {
        WiringFixture fixture(true);
        fixture.store->setScripted(scripted);
        fixture.defaults->set("onboardingDone", false);
        fixture.wiring->appeared();
        // Not within the main window's show: it would reach the window manager first and go
        // behind the main window.
        EXPECT_TRUE(fixture.opened.empty());
        fixture.main->runReady();
        EXPECT_EQ(fixture.opened,
                  scripted ? std::vector<std::string>{} : std::vector<std::string>{"onboarding"});
    }
}

TEST(SceneWiringTest, Switches) {
    WiringFixture savesNot;
    savesNot.defaults->set("provider", "local");
    savesNot.defaults->set("open", "settings");
    savesNot.defaults->set("onboardingDone", false);
    savesNot.wiring->appeared();
    savesNot.main->runReady();
    EXPECT_EQ(savesNot.store->settings().assistant.provider, AssistantSettings::Provider::local);
    EXPECT_EQ(savesNot.store->settings().assistant.local.app, LocalAssistant::App::tovin);
    ASSERT_TRUE(savesNot.store->selection());
    EXPECT_EQ(savesNot.store->selection()->kind, SidebarItem::Kind::settings);
    // The settings page is shown inside the main window: only onboarding opens a window.
    EXPECT_EQ(savesNot.opened, std::vector<std::string>{"onboarding"});

    WiringFixture window;
    std::vector<std::optional<std::string>> read;
    window.wiring = nullptr;
    window.defaults->set("specialistSheet", "edit");
    window.defaults->set("computerTab", "files");
    SceneWiring::Services services;
    services.defaults = window.defaults;
    services.mainWindowSwitches = [&](std::optional<std::string> sheet,
                                      std::optional<std::string> specialist,
                                      std::optional<std::string> tab) {
        read = {sheet, specialist, tab};
    };
    SceneWiring(*window.store, window.kept, std::move(services)).appeared();
    EXPECT_EQ(read, (std::vector<std::optional<std::string>>{"edit", std::nullopt, "files"}));

    WiringFixture saves;
    saves.store->setSavesSettings(true);
    const auto before = saves.store->settings().assistant.provider;
    saves.defaults->set("provider", "local");
    saves.defaults->set("open", "memory");
    saves.wiring->appeared();
    saves.main->runReady();
    EXPECT_EQ(saves.store->settings().assistant.provider, before);
    EXPECT_EQ(saves.opened, std::vector<std::string>{"memory"});
}

TEST(SceneWiringTest, TheTimingLineTakesP50AndP95OfTwentyAndQuits) {
    WiringFixture fixture;
    fixture.defaults->set("measureCommandBar", true);
    fixture.wiring->appeared();
    EXPECT_TRUE(fixture.printed.empty());  // a job, after the show
    fixture.main->runReady();
    ASSERT_EQ(fixture.printed.size(), 1u);
    // 20 ms first; sorted 1..20 ms: p50 the 11th smallest, p95 the 20th.
    EXPECT_EQ(fixture.printed[0], "commandbar open ms: first 20.0 p50 11.0 p95 20.0 max 20.0");
    EXPECT_EQ(fixture.quits, 1);
}

TEST(SceneWiringTest, TheTidyCheckQuitsUnlessStay) {
    for (const bool stay : {false, true}) {
        WiringFixture fixture;
        fixture.defaults->set("tidyCheck", "um so send it");
        fixture.defaults->set("stay", stay);
        fixture.wiring->appeared();
        fixture.main->runReady();
        ASSERT_EQ(fixture.logged.size(), 1u);
        EXPECT_EQ(fixture.quits, stay ? 0 : 1);
    }
}

TEST(SceneWiringTest, RunSelectsOnlyATaskMadeAtMostFiveSecondsBefore) {
    for (const double age : {4.0, 6.0}) {
        SCOPED_TRACE(age);
        WiringFixture fixture(true);
        const std::string request = "Book a table for two";
        fixture.defaults->set("run", request);
        fixture.wiring->appeared();
        fixture.store->settleRequests();
        EXPECT_EQ(fixture.backend->calls("start").size(), 1u);
        fixture.main->runReady();
        const Uuid id = Uuid::random();
        fixture.store->receive(TovinTask(id, request, "Table", TaskState::running, "Working", {},
                                         std::nullopt, {}, kNow.adding(-age), std::nullopt));
        fixture.main->advance(seconds(11));
        if (age < 5) {
            EXPECT_EQ(fixture.store->selection(), SidebarItem::task(id));
        } else {
            EXPECT_NE(fixture.store->selection(), SidebarItem::task(id));
        }
    }
}

TEST(SceneWiringTest, CommandBarHoldsTextAndAttachmentWhenShownTwoAndAHalfSecondsLater) {
    WiringFixture fixture;
    fixture.defaults->set("commandBar", "Summarise this");
    fixture.defaults->set("attach", "/tmp/report.pdf");
    fixture.wiring->appeared();
    EXPECT_EQ(fixture.bar->text(), "Summarise this");
    EXPECT_EQ(fixture.attached, std::vector<Url>{Url::fromFilePath("/tmp/report.pdf")});
    fixture.main->advance(milliseconds(2499));
    EXPECT_EQ(fixture.bar->shows, 0);
    fixture.main->advance(milliseconds(1));
    EXPECT_EQ(fixture.bar->shows, 1);
}

}  // namespace
}  // namespace tovin

namespace tovin {
namespace {

TEST(DeveloperChecksTest, TheCannedFlightPageAndTheQuickCheckWithoutAnEngine) {
    const BrowsePage searching = DeveloperChecks::flightPage("", false);
    EXPECT_EQ(searching.url, "https://flights.invalid/search");
    EXPECT_EQ(searching.text, "Find flights. From Milan. To ….");
    EXPECT_EQ(searching.controls.size(), 6u);
    const BrowsePage results = DeveloperChecks::flightPage("Rome", true);
    EXPECT_EQ(results.text, "Milan to Rome · Economy · €59 · 1h 25m · departs 07:05");
    ASSERT_EQ(results.controls.size(), 5u);
    EXPECT_EQ(results.controls[0].value, "Rome");
    EXPECT_EQ(results.controls[3].id, "e6");  // no Search button once results show
    EXPECT_EQ(results.controls[4].delta, 560);

    EXPECT_EQ(DeveloperChecks::quickCheckLines(nullptr),
              std::vector<std::string>{"quickCheck: no decision engine"});
}

}  // namespace
}  // namespace tovin
