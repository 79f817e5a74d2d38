// The welcome window as widgets: its pages, their buttons and ways out, the key check against a
// loopback service, with pictures for a reviewer in build/<preset>/screenshots/onboarding-*.png.
// Run under a display (the test Xvfb).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <nlohmann/json.hpp>
#include <thread>

#include "../Assistant/AssistantFixture.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/Browser/ChromeSetupView.h"
#include "TovinApp/Onboarding/OnboardingView.h"
#include "TovinApp/Onboarding/PermissionRow.h"
#include "TovinApp/Onboarding/StepIndicator.h"
#include "TovinApp/Onboarding/StepLayout.h"
#include "TovinApp/Shell/OnboardingGate.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Reporting/TovinNews.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

using Step = OnboardingModel::Step;
using test::LoopbackReply;
using test::LoopbackServer;

constexpr const char* kOk = R"({"choices":[{"message":{"content":"OK"}}]})";

void settleOnboarding() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
}

class OnboardingWindowTest : public ::testing::Test {
  protected:
    using Status = ChromeExtension::Status;

    void SetUp() override {
        testing::qtTestApp(false);
        fixture.services.assistantClient = HttpClient::loopback(nullptr);
        fixture.services.onlineBase = [this](const AssistantSettings&) {
            return Url::parse(server.url("/v1"));
        };
        fixture.services.chromeStatus = [this] { return link; };
        fixture.services.chromeSetUp = [] {};
        fixture.services.chromeExtensionFolder = [] {
            return std::filesystem::path("/usr/share/tovin/tovin_extension");
        };
        fixture.services.loopbackClient = HttpClient::loopback(nullptr);
        fixture.services.listApps = [] { return std::vector<DesktopEntries::ListedApp>{}; };
    }

    OnboardingView::Services services() {
        OnboardingView::Services made;
        made.settings = &fixture.services;
        made.microphone = [this] { return heard; };
        made.accessibility = [this] { return assistive; };
        made.screenControl = [this] { return screen; };
        made.enableAccessibility = [this] {
            assistive = desktopAllows;
            return assistive;
        };
        made.record = [this](const UsageCounts::Properties& properties, bool on) {
            usage.record("onboarding", properties, on);
        };
        made.usageOn = [this] { return UsageCounts::isOn(*fixture.defaults); };
        made.newsJoined = [this] { return news->joined(); };
        NewsSignupModel::Services signup;
        signup.news = news;
        signup.main = fixture.main;
        signup.worker = fixture.services.worker;
        made.news = signup;
        made.usage =
            UsageCountsToggleModel::Services{fixture.defaults, [] {}, [](auto job) { job(); }};
        made.hardware = ComputerHardware("Test processor", 32);
        return made;
    }

    OnboardingView& show() {
        view = std::make_unique<OnboardingView>(
            services(), [this](const std::string& request) { started.push_back(request); },
            [this] { ++skipped; });
        view->show();
        settleOnboarding();
        fixture.finishChecks();
        settleOnboarding();
        return *view;
    }

    void picture(const std::string& name) {
        const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        settleOnboarding();
        EXPECT_TRUE(
            view->grab().save(folder + "/onboarding-" + QString::fromStdString(name) + ".png"))
            << name;
    }

    void typeKey(const std::string& key) {
        for (const char c : key) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
            QApplication::sendEvent(view->keyField(), &press);
        }
        settleOnboarding();
    }

    LoopbackServer server;
    test::AssistantFixture fixture;
    Status link = Status::notSetUp;
    bool heard = false;
    bool assistive = false;
    bool desktopAllows = true;
    // A desktop whose portal asks the person the first time a task needs it.
    ScreenControl screen{ScreenControl::Way::portal, false};
    std::shared_ptr<TovinNews> news =
        std::make_shared<TovinNews>(fixture.defaults, HttpClient::loopback(nullptr));
    UsageCounts usage{UsageCounts::Options{
        .defaults = fixture.defaults,
        .clock = &SystemClock::shared(),
        .wallClock = [] { return std::chrono::system_clock::now(); },
        .version = std::nullopt,
        .send = [](const std::string&, std::stop_token) {},
    }};
    std::vector<std::string> started;
    int skipped = 0;
    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingWindowTest, TheKeyCheckAndItsOutcomes) {
    show();
    EXPECT_EQ(view->size(), QSize(640, 660));
    EXPECT_EQ(view->saveKeyButton()->text().toStdString(), "Use Online Assistant");
    EXPECT_FALSE(view->saveKeyButton()->isEnabled());
    EXPECT_TRUE(view->footnote()->isVisible());
    EXPECT_EQ(view->keyLink()->text().toStdString(), "Get a key at openrouter.ai");
    picture("assistant-online");

    const struct {
        int status;
        std::string shown;
    } refusals[] = {{402, "No credits left on OpenRouter"}, {500, "OpenRouter said no (500)"}};
    typeKey("sk-or-test");
    EXPECT_TRUE(view->saveKeyButton()->isEnabled());
    for (const auto& refusal : refusals) {
        server.reply("POST", "/v1/chat/completions",
                     LoopbackReply::json(R"({"error":"no"})", refusal.status));
        view->saveKeyButton()->click();
        settleOnboarding();
        EXPECT_TRUE(view->model().checking());
        EXPECT_FALSE(view->saveKeyButton()->isEnabled());
        fixture.finishChecks();
        settleOnboarding();
        EXPECT_EQ(view->keyProblem()->text().toStdString(), refusal.shown);
        // The earlier problem stays in view during the next check.
        EXPECT_EQ(view->model().key(), "sk-or-test");
    }
    picture("key-problem");

    // A good key the keyring refuses: it stays typed, and the page stays.
    server.reply("POST", "/v1/chat/completions", LoopbackReply::json(kOk));
    fixture.secretStore->setFailAdds(true);
    // Return in the key field checks it too.
    QKeyEvent pressReturn(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view->keyField(), &pressReturn);
    fixture.finishChecks();
    settleOnboarding();
    EXPECT_EQ(view->keyProblem()->text().toStdString(), "Couldn’t save it in your keyring");
    EXPECT_EQ(view->model().step(), Step::assistant);
    EXPECT_EQ(view->model().key(), "sk-or-test");
    EXPECT_FALSE(view->model().hasKey());

    // A good key: saved, and on to the permissions page.
    fixture.secretStore->setFailAdds(false);
    const int version = fixture.store->keyVersion();
    view->saveKeyButton()->click();
    fixture.finishChecks();
    settleOnboarding();
    EXPECT_EQ(view->model().step(), Step::permissions);
    EXPECT_TRUE(view->model().hasKey());
    EXPECT_EQ(view->model().key(), "");
    EXPECT_FALSE(view->model().keyProblem());
    EXPECT_EQ(fixture.keys.load(OnlineService::openRouter), "sk-or-test");
    EXPECT_EQ(fixture.store->keyVersion(), version + 1);
    const auto sent = server.requestsFor("/v1/chat/completions");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().headers.value("Authorization"), "Bearer sk-or-test");
}

TEST_F(OnboardingWindowTest, TheSavedKeyAndChangingIt) {
    ASSERT_TRUE(fixture.keys.save("sk-or-saved", OnlineService::openRouter));
    fixture.editAssistant([](AssistantSettings& a) { a.model = "someone/unlisted-model"; });
    show();
    EXPECT_TRUE(view->savedLine()->isVisible());
    EXPECT_EQ(view->savedLine()->text().toStdString(), "Saved in your keyring");
    EXPECT_FALSE(view->keyField()->isVisible());
    EXPECT_FALSE(view->footnote()->isVisible());
    EXPECT_TRUE(view->assistantContinue()->isVisible());
    EXPECT_FALSE(view->saveKeyButton()->isVisible());
    // The id in force that no suggestion names is listed last.
    const int last = view->modelPicker()->count() - 1;
    EXPECT_EQ(view->modelPicker()->itemText(last).toStdString(), "someone/unlisted-model");
    EXPECT_EQ(view->modelPicker()->current(), last);
    picture("assistant-saved-key");

    view->changeKey()->click();
    settleOnboarding();
    EXPECT_TRUE(view->keyField()->isVisible());
    EXPECT_TRUE(view->cancelChange()->isVisible());
    EXPECT_EQ(view->saveKeyButton()->text().toStdString(), "Save New Key");
    EXPECT_FALSE(view->saveKeyButton()->isEnabled());
    typeKey("sk-new");
    EXPECT_TRUE(view->saveKeyButton()->isEnabled());
    view->cancelChange()->click();
    settleOnboarding();
    EXPECT_EQ(view->model().key(), "");
    EXPECT_TRUE(view->assistantContinue()->isVisible());

    // Another service without a key: its own hint and link; the custom one has an address row
    // and no link.
    view->provider()->pick(1);
    settleOnboarding();
    EXPECT_EQ(fixture.store->settings().assistant.service, OnlineService::openAI);
    EXPECT_TRUE(view->keyField()->isVisible());
    EXPECT_EQ(view->keyField()->placeholderText().toStdString(),
              OnlineServices::keyHint(OnlineService::openAI));
    view->provider()->pick(7);
    settleOnboarding();
    EXPECT_TRUE(view->address()->isVisible());
    EXPECT_FALSE(view->keyLink()->isVisible());
    picture("assistant-custom");
}

TEST_F(OnboardingWindowTest, ThePagesFlowAndTheirMarks) {
    show();
    struct Move {
        const char* name;
        Step from;
        std::function<QPushButton*()> button;
        Step to;
    };
    const std::vector<Move> moves{
        {"assistant Continue", Step::assistant, [&] { return view->assistantContinue(); },
         Step::permissions},
        {"permissions Back", Step::permissions,
         [&] { return view->page(Step::permissions)->backButton(); }, Step::assistant},
        {"permissions Not Now", Step::permissions, [&] { return view->permissionsAction(); },
         Step::chrome},
        {"chrome Back", Step::chrome, [&] { return view->page(Step::chrome)->backButton(); },
         Step::permissions},
        {"chrome Not Now", Step::chrome, [&] { return view->chromeAction(); }, Step::sample},
        {"sample Back", Step::sample, [&] { return view->page(Step::sample)->backButton(); },
         Step::chrome},
    };
    fixture.editAssistant([](AssistantSettings& a) { a.setMode(AssistantMode::advanced); });
    settleOnboarding();
    picture("assistant-advanced");
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        view->model().setStep(move.from);
        settleOnboarding();
        QPushButton* button = move.button();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        button->click();
        settleOnboarding();
        EXPECT_EQ(view->model().step(), move.to);
    }
    EXPECT_EQ(view->page(Step::assistant)->backButton(), nullptr);
    EXPECT_EQ(view->page(Step::permissions)->backButton()->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+[")));
    EXPECT_EQ(view->page(Step::permissions)->backButton()->toolTip().toStdString(),
              "The step before (Ctrl+[)");

    view->model().setStep(Step::permissions);
    settleOnboarding();
    EXPECT_EQ(view->indicator()->accessibleName().toStdString(), "Step 2 of 4");
    EXPECT_EQ((std::vector<bool>{view->indicator()->isLit(0), view->indicator()->isLit(1),
                                 view->indicator()->isLit(2), view->indicator()->isLit(3)}),
              (std::vector<bool>{true, true, false, false}));
    view->model().setStep(Step::sample);
    settleOnboarding();
    EXPECT_TRUE(view->indicator()->isLit(3));
    EXPECT_EQ(view->page(Step::sample)->messageLabel()->text().toStdString(),
              "Watch Tovin work: it searches, then saves a note in the task\u2019s own folder, "
              "shown with its results. Next time, press Alt+Space from anywhere.");
    picture("sample");
}

// On a 1024 × 600 screen, less a panel and the window's frame, every page keeps its action in
// view at every text size: what does not fit scrolls above it.
TEST_F(OnboardingWindowTest, EveryPageKeepsItsActionInViewOnASmallScreen) {
    const std::pair<Step, std::function<QPushButton*()>> pages[] = {
        {Step::assistant, [&] { return view->saveKeyButton(); }},
        {Step::permissions, [&] { return view->permissionsAction(); }},
        {Step::chrome, [&] { return view->chromeAction(); }},
        {Step::sample, [&] { return view->tryIt(); }},
    };
    for (const double scale : TextSize::steps) {
        SCOPED_TRACE(scale);
        TextSize::shared().setScale(scale);
        for (const AssistantMode mode :
             {AssistantMode::online, AssistantMode::onThisComputer, AssistantMode::advanced}) {
            fixture.editAssistant([mode](AssistantSettings& a) { a.setMode(mode); });
            show();
            // As wide as the page's content needs (nothing cut at the right), within the screen.
            EXPECT_LE(view->minimumSizeHint().width(), 980);
            EXPECT_LE(view->minimumSizeHint().height(), 480);
            view->resize(view->minimumSizeHint().width(), 480);
            for (const auto& [step, action] : pages) {
                SCOPED_TRACE(static_cast<int>(step));
                view->model().setStep(step);
                settleOnboarding();
                QPushButton* button = action();
                if (step == Step::assistant && !button->isVisible()) {
                    button = view->assistantContinue()->isVisible() ? view->assistantContinue()
                                                                    : view->downloadAndContinue();
                }
                ASSERT_TRUE(button->isVisible());
                const QRect area(button->mapTo(view.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(view->rect().contains(area))
                    << area.y() << "+" << area.height() << " in " << view->height();
                // The page scrolls as one: no part of it scrolls in a box of its own.
                for (const QAbstractScrollArea* scroll :
                     view->findChildren<QAbstractScrollArea*>()) {
                    if (!scroll->isVisible()) {
                        continue;
                    }
                    for (const QWidget* up = scroll->parentWidget(); up != nullptr;
                         up = up->parentWidget()) {
                        EXPECT_EQ(qobject_cast<const QAbstractScrollArea*>(up), nullptr)
                            << scroll->metaObject()->className() << " inside "
                            << up->objectName().toStdString();
                    }
                }
            }
            if (scale == TextSize::steps.back() && mode == AssistantMode::advanced) {
                view->model().setStep(Step::assistant);
                picture("assistant-advanced-largest-small-screen");
                auto* scroll = view->page(Step::assistant)->findChild<QScrollArea*>("stepScroll");
                ASSERT_NE(scroll, nullptr);
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                picture("assistant-advanced-largest-small-screen-end");
            }
        }
    }
    TextSize::shared().setScale(1.0);
}

TEST_F(OnboardingWindowTest, DownloadAndContinue) {
    fixture.editAssistant([](AssistantSettings& a) { a.setMode(AssistantMode::onThisComputer); });
    const std::optional<LocalModel> builtIn = fixture.store->settings().assistant.local.builtIn();
    ASSERT_TRUE(builtIn);
    // The catalogue's GGUF rows as this computer (32 GB) is offered them.
    auto* downloads = static_cast<test::FakeDownloads*>(fixture.services.downloads.get());
    const ComputerHardware hardware("Test processor", 32);
    AssistantDownloads::Disk disk;
    disk.keeping = builtIn->id;
    disk.choices = LocalModels::choices(hardware, LocalModels::defaults(), builtIn->id);
    disk.recommended = LocalModels::recommended(hardware, LocalModels::defaults());
    disk.free = 212;
    disk.runtimeReady = true;
    downloads->snapshot = disk;
    show();
    EXPECT_TRUE(view->downloadAndContinue()->isVisible());
    EXPECT_TRUE(view->downloadAndContinue()->isEnabled());
    EXPECT_FALSE(view->assistantContinue()->isVisible());
    picture("assistant-this-computer");
    view->downloadAndContinue()->click();
    settleOnboarding();
    EXPECT_EQ(downloads->started, std::vector<std::string>{builtIn->id});
    EXPECT_EQ(view->model().step(), Step::permissions);

    // While it downloads: "Continue".
    view->model().setStep(Step::assistant);
    downloads->changed();
    settleOnboarding();
    EXPECT_FALSE(view->downloadAndContinue()->isVisible());
    EXPECT_TRUE(view->assistantContinue()->isVisible());

    // Downloaded: "Continue".
    downloads->runningIds.clear();
    std::filesystem::create_directories(builtIn->location());
    files::writeAtomically(builtIn->location() / builtIn->file.value_or("config.json"), "GGUF");
    downloads->changed();
    settleOnboarding();
    EXPECT_FALSE(view->downloadAndContinue()->isVisible());
    EXPECT_TRUE(view->assistantContinue()->isVisible());
    std::filesystem::remove_all(builtIn->location());

    // Too big for this computer: offered, but disabled.
    auto small = services();
    small.hardware = ComputerHardware("Test processor", 1);
    view = std::make_unique<OnboardingView>(
        std::move(small), [](const std::string&) {}, [] {});
    view->show();
    settleOnboarding();
    EXPECT_TRUE(view->downloadAndContinue()->isVisible());
    EXPECT_FALSE(view->downloadAndContinue()->isEnabled());
}

TEST_F(OnboardingWindowTest, ThePermissionsPage) {
    show();
    view->model().setStep(Step::permissions);
    settleOnboarding();
    EXPECT_TRUE(view->microphoneRow()->allowButton()->isVisible());
    EXPECT_FALSE(view->resetRow()->isVisible());
    EXPECT_EQ(view->permissionsAction()->text().toStdString(), "Not Now");
    // Screen control is the desktop's to ask for: no button here, and it holds nothing up.
    EXPECT_FALSE(view->screenControlRow()->granted());
    EXPECT_FALSE(view->screenControlRow()->allowButton()->isVisible());
    picture("permissions-off");

    // The microphone comes back at the next once-a-second reading.
    heard = true;
    for (int i = 0; i < 30 && !view->model().microphoneGranted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settleOnboarding();
        fixture.finishChecks();
    }
    EXPECT_TRUE(view->model().microphoneGranted());
    EXPECT_FALSE(view->microphoneRow()->allowButton()->isVisible());

    // The desktop keeps it off: the way to turn it on and to ask again shows.
    desktopAllows = false;
    view->accessibilityRow()->allowButton()->click();
    EXPECT_TRUE(view->model().askedAccessibility());
    fixture.finishChecks();
    settleOnboarding();
    EXPECT_FALSE(view->accessibilityRow()->granted());
    EXPECT_TRUE(view->resetRow()->isVisible());
    picture("permissions-still-off");
    desktopAllows = true;
    view->resetRow()->findChild<LinkButton*>("askAgain")->click();
    fixture.finishChecks();
    settleOnboarding();
    EXPECT_TRUE(view->accessibilityRow()->granted());
    EXPECT_FALSE(view->resetRow()->isVisible());
    EXPECT_EQ(view->permissionsAction()->text().toStdString(), "Continue");

    // On GNOME (or X11) the session allows it outright.
    screen = {ScreenControl::Way::mutter, true};
    for (int i = 0; i < 30 && !view->screenControlRow()->granted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settleOnboarding();
        fixture.finishChecks();
    }
    EXPECT_TRUE(view->screenControlRow()->granted());
    picture("permissions-on");
}

TEST_F(OnboardingWindowTest, TheBrowserPage) {
    show();
    view->model().setStep(Step::chrome);
    settleOnboarding();
    EXPECT_EQ(view->chromeAction()->text().toStdString(), "Not Now");
    EXPECT_FALSE(view->connectedPart()->isVisible());
    fixture.finishChecks();
    settleOnboarding();
    picture("chrome-not-set-up");

    link = Status::connected;
    view->chrome().refresh();
    fixture.finishChecks();
    settleOnboarding();
    EXPECT_TRUE(view->connectedPart()->isVisible());
    EXPECT_EQ(view->chromeAction()->text().toStdString(), "Continue");
    EXPECT_EQ(view->switchBrowser()->text().toStdString(), "Use Tovin’s Own Browser");
    EXPECT_EQ(view->worksIn()->text().toStdString(),
              "Tovin works in your " + ChromeExtension::browserName() + ".");
    picture("chrome-connected");
    view->switchBrowser()->click();
    settleOnboarding();
    EXPECT_EQ(view->switchBrowser()->text().toStdString(),
              "Use My " + ChromeExtension::browserName());
    EXPECT_EQ(view->worksIn()->text().toStdString(), "Tovin works in its own browser.");
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.enabled"), false);
}

TEST_F(OnboardingWindowTest, TheWaysOutRecordTheEvent) {
    // "Try It" with usage counts off: the task starts, nothing is queued.
    show();
    view->model().setStep(Step::sample);
    settleOnboarding();
    view->tryIt()->click();
    fixture.main->runReady();
    EXPECT_EQ(started,
              std::vector<std::string>{"Find today’s weather in Milan and save it to a note"});
    EXPECT_TRUE(usage.queued().empty());

    // "Skip" after signing up for news, with usage counts on: the event says so.
    UsageCounts::setOn(*fixture.defaults, true);
    news->setJoined("person@example.com");
    view->skip()->click();
    fixture.main->runReady();
    EXPECT_EQ(skipped, 1);
    const auto queued = usage.queued();
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].name, "onboarding");
    EXPECT_EQ(queued[0].props,
              (UsageCounts::Properties{{"step", UsageCounts::Value::word("finished")},
                                       {"tried_sample", UsageCounts::Value::bool_(false)},
                                       {"news", UsageCounts::Value::bool_(true)}}));
}

TEST_F(OnboardingWindowTest, TheGateEndsOnboardingAndStartsTheSample) {
    int closed = 0;
    int opened = 0;
    auto gate = std::make_unique<OnboardingGate>(
        *fixture.store, fixture.defaults,
        OnboardingGate::Actions{.closeOnboarding = [&] { ++closed; },
                                .openMain = [&] { ++opened; }},
        [this](OnboardingGate::StartSample start, OnboardingGate::Skip skip) {
            auto* made = new OnboardingView(services(), std::move(start), std::move(skip));
            made->setObjectName("gateView");
            return made;
        });
    auto* shown = gate->findChild<OnboardingView*>("gateView");
    ASSERT_NE(shown, nullptr);
    const std::size_t before = fixture.store->tasks().size();
    shown->model().setStep(Step::sample);
    shown->tryIt()->click();
    fixture.main->runReady();
    EXPECT_EQ(fixture.defaults->get("onboardingDone"), true);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(fixture.store->tasks().size(), before + 1);
}

}  // namespace
}  // namespace tovin
