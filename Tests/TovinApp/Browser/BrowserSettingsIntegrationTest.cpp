// The Browser part of the settings and its Chrome card as widgets, with pictures for a reviewer in
// build/<preset>/screenshots/browser-*.png. Run under a display (the test Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <nlohmann/json.hpp>

#include "../Settings/SettingsFixture.h"
#include "Support/FakeSecretStore.h"
#include "TovinApp/Browser/BrowserSettingsView.h"
#include "TovinApp/Browser/ChromeSetupView.h"
#include "TovinApp/Settings/SettingsPage.h"
#include "TovinApp/Settings/SiteSection.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using Status = ChromeExtension::Status;

// The person's browser as the card names it: Chromium where that is the one installed. Asked
// when a test runs, never before the tests' own home is set.
std::string browserNamed() {
    return ChromeExtension::browserName();
}
using Decider = AssistantSettings::BrowsingDecider;

void settleBrowser() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
}

// Keys as the person types them (textEdited, returnPressed).
void typeInto(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

void pressReturn(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

class BrowserSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        fixture.services.chromeStatus = [this] { return link; };
        fixture.services.chromeSetUp = [this] {
            if (failSetUp) {
                throw std::runtime_error("no bridge");
            }
            ++setUps;
        };
        fixture.services.chromeExtensionFolder = [] {
            return std::filesystem::path("/usr/share/tovin/tovin_extension");
        };
    }

    // The part as the settings page shows it, its first probe landed.
    BrowserSettingsView& show() {
        frame = std::make_unique<QScrollArea>();
        frame->setWidgetResizable(true);
        frame->resize(720, 1100);
        view = new BrowserSettingsView(fixture.services);
        frame->setWidget(view);
        frame->show();
        settleBrowser();
        fixture.finishChecks();
        settleBrowser();
        return *view;
    }

    void picture(const std::string& name) {
        const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        settleBrowser();
        EXPECT_TRUE(
            frame->grab().save(folder + "/browser-" + QString::fromStdString(name) + ".png"))
            << name;
    }

    void editAssistant(const std::function<void(AssistantSettings&)>& edit) {
        TovinSettings settings = fixture.store->settings();
        edit(settings.assistant);
        fixture.store->setSettings(std::move(settings));
        settleBrowser();
    }

    test::SettingsFixture fixture;
    Status link = Status::notSetUp;
    bool failSetUp = false;
    int setUps = 0;
    std::unique_ptr<QScrollArea> frame;
    BrowserSettingsView* view = nullptr;
};

TEST_F(BrowserSettingsTest, WhoDecidesEachStep) {
    EXPECT_EQ(BrowserSettingsView::browsing([] {
                  AssistantSettings local;
                  local.provider = AssistantSettings::Provider::local;
                  local.local.app = LocalAssistant::App::lmStudio;
                  return local;
              }()),
              (BrowserSettingsView::Browsing{
                  false, "LM Studio on this computer",
                  "With an app on this computer, it decides every step itself; nothing goes "
                  "online."}));

    show();
    // The router: the picker, and the id field only with "Another one".
    EXPECT_TRUE(view->decider(Decider::fast)->isVisible());
    EXPECT_TRUE(view->decider(Decider::fast)->isChecked());
    EXPECT_FALSE(view->decidedBy()->isVisible());
    EXPECT_FALSE(view->otherId()->isVisible());
    EXPECT_EQ(view->decider(Decider::assistant)->text().toStdString(),
              "Your assistant (anthropic/claude-sonnet-5.5)");
    const std::string fastFooter = view->browsingSection()->footerLabel()->text().toStdString();
    EXPECT_NE(fastFooter.find("Fast uses " + AssistantSettings::browserModel() + " and is"),
              std::string::npos);
    view->decider(Decider::other)->click();
    settleBrowser();
    EXPECT_EQ(fixture.store->settings().assistant.browsing, Decider::other);
    EXPECT_TRUE(view->otherId()->isVisible());
    EXPECT_EQ(view->otherId()->placeholderText().toStdString(), AssistantSettings::browserModel());
    view->otherId()->setFocus();
    typeInto(view->otherId(), "google/gemini-flash");
    EXPECT_EQ(fixture.store->settings().assistant.browsingModel, "google/gemini-flash");
    picture("router-another-one");
    view->decider(Decider::assistant)->click();
    settleBrowser();
    EXPECT_FALSE(view->otherId()->isVisible());
    EXPECT_EQ(fixture.store->settings().assistant.browsingModel, "google/gemini-flash");

    // Another online service: one fixed row, the same footer.
    editAssistant([](AssistantSettings& a) {
        a.choose(OnlineService::openAI);
        a.model = "gpt-6";
    });
    EXPECT_TRUE(view->decidedBy()->isVisible());
    EXPECT_FALSE(view->decider(Decider::fast)->isVisible());
    EXPECT_EQ(view->decidedBy()->text().toStdString(), "Your assistant (gpt-6)");
    EXPECT_EQ(view->browsingSection()->footerLabel()->text().toStdString(), fastFooter);

    // An app on this computer.
    editAssistant([](AssistantSettings& a) {
        a.provider = AssistantSettings::Provider::local;
        a.local.app = LocalAssistant::App::lmStudio;
    });
    EXPECT_EQ(view->decidedBy()->text().toStdString(), "LM Studio on this computer");
    EXPECT_EQ(view->browsingSection()->footerLabel()->text().toStdString(),
              "With an app on this computer, it decides every step itself; nothing goes online.");
    picture("lm-studio");
}

// An online service without its key is no assistant: none is named or offered to decide steps.
TEST_F(BrowserSettingsTest, NamesNoAssistantWhereNoneIsSetUp) {
    Keychain keychain{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
    fixture.services.onlineKeys = &keys;
    show();
    EXPECT_EQ(view->decider(Decider::assistant)->text().toStdString(),
              "Your assistant, once one is set up");
    EXPECT_FALSE(view->decider(Decider::assistant)->isEnabled());

    ASSERT_TRUE(keys.save("sk-test", OnlineService::openAI));
    editAssistant([](AssistantSettings& a) {
        a.choose(OnlineService::openAI);
        a.model = "gpt-6";
    });
    EXPECT_EQ(view->decidedBy()->text().toStdString(), "Your assistant (gpt-6)");
    EXPECT_TRUE(view->decider(Decider::assistant)->isEnabled());
}

TEST_F(BrowserSettingsTest, TheCardByTheStateOfTheLink) {
    // Before the first probe lands.
    frame = std::make_unique<QScrollArea>();
    frame->setWidgetResizable(true);
    frame->resize(720, 1100);
    view = new BrowserSettingsView(fixture.services);
    frame->setWidget(view);
    frame->show();
    settleBrowser();
    EXPECT_EQ(view->card()->statusLabel()->text().toStdString(),
              "Checking " + browserNamed() + "…");
    EXPECT_TRUE(view->ownBrowser()->isEnabled());
    picture("checking");
    fixture.finishChecks();
    settleBrowser();

    // Not set up: the steps, the folder and "Add to Chrome", no status line.
    EXPECT_FALSE(view->card()->statusLabel()->isVisible());
    EXPECT_TRUE(view->card()->instruction()->isVisible());
    EXPECT_EQ(view->card()->instruction()->text().toStdString(),
              "In " + browserNamed() +
                  ", open chrome://extensions, turn on Developer mode, click Load unpacked "
                  "and choose this folder:");
    EXPECT_EQ(view->card()->folder()->text().toStdString(), "/usr/share/tovin/tovin_extension");
    EXPECT_TRUE(view->card()->copyPath()->isVisible());
    EXPECT_EQ(view->card()->setUpButton()->text().toStdString(), "Add to " + browserNamed());
    picture("not-set-up");

    // Pressed: set up, and waiting for the extension while the watch runs.
    link = Status::waiting;
    view->card()->setUpButton()->click();
    fixture.finishChecks();
    settleBrowser();
    EXPECT_EQ(setUps, 1);
    EXPECT_TRUE(view->chrome().isWatching());
    EXPECT_EQ(view->card()->statusLabel()->text().toStdString(),
              "Waiting for the extension in " + browserNamed());
    EXPECT_EQ(view->card()->setUpButton()->text().toStdString(), "Show Again");
    picture("waiting");

    // Leaving the part stops the watch.
    frame->hide();
    settleBrowser();
    EXPECT_FALSE(view->chrome().isWatching());
    EXPECT_EQ(fixture.main->delayedCount(), 0U);
    frame->show();
    fixture.finishChecks();
    settleBrowser();

    // A set-up that fails.
    failSetUp = true;
    view->card()->setUpButton()->click();
    settleBrowser();
    EXPECT_EQ(view->card()->problem()->text().toStdString(), "Couldn’t set up the extension");
    EXPECT_TRUE(view->card()->problem()->isVisible());
    picture("problem");

    // Connected: the choice is made for Chrome.
    failSetUp = false;
    link = Status::connected;
    view->chrome().refresh();
    fixture.finishChecks();
    settleBrowser();
    EXPECT_EQ(view->card()->statusLabel()->text().toStdString(),
              "Connected to your " + browserNamed());
    EXPECT_FALSE(view->card()->setUpButton()->isVisible());
    EXPECT_TRUE(view->yourChrome()->isChecked());
    picture("connected");
}

TEST_F(BrowserSettingsTest, WithoutChromeTheChoiceIsDisabled) {
    link = Status::noChrome;
    fixture.defaults->set("tovin.chrome.enabled", true);
    show();
    EXPECT_FALSE(view->ownBrowser()->isEnabled());
    EXPECT_FALSE(view->yourChrome()->isEnabled());
    EXPECT_TRUE(view->yourChrome()->isChecked());
    EXPECT_EQ(view->card()->statusLabel()->text().toStdString(),
              browserNamed() + " isn’t on this computer. Tovin uses its own browser.");
    EXPECT_FALSE(view->card()->setUpButton()->isVisible());
    picture("no-chrome");
}

TEST_F(BrowserSettingsTest, TheChoicesAreStoredAtOnce) {
    show();
    EXPECT_FALSE(fixture.defaults->get("tovin.chrome.enabled"));
    view->yourChrome()->click();
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.enabled"), true);
    view->ownBrowser()->click();
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.enabled"), false);

    // "tovin.chrome.allSites" absent: asking is on; off stores the standing yes.
    EXPECT_TRUE(view->askFirst()->isOn());
    view->askFirst()->click();
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.allSites"), true);
    view->askFirst()->click();
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.allSites"), false);

    // A site typed into the list is stored before the window closes.
    view->sites()->field()->setText("https://Mail.Example/inbox");
    pressReturn(view->sites()->field());
    settleBrowser();
    EXPECT_EQ(fixture.defaults->get("tovin.chrome.sites"), nlohmann::json{"mail.example"});
    EXPECT_EQ(view->chrome().sites(), std::vector<std::string>{"mail.example"});
}

TEST_F(BrowserSettingsTest, ThePartInTheSettingsWindow) {
    link = Status::waiting;
    SettingsPage page(fixture.services);
    page.resize(1000, 760);
    page.model().select(SettingsPart::browser);
    page.show();
    settleBrowser();
    fixture.finishChecks();
    settleBrowser();
    auto* part = dynamic_cast<BrowserSettingsView*>(page.content());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->card()->setUpButton()->text().toStdString(), "Show Again");
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(page.grab().save(folder + "/browser-settings-window.png"));
}

}  // namespace
}  // namespace tovin
