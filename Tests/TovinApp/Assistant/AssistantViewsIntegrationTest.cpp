// The Assistant part, the catalogue sheet and the picker as widgets, with pictures for a reviewer
// in build/<preset>/screenshots/assistant-*.png. Run under a display (the test Xvfb).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "AssistantFixture.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/Assistant/AssistantCatalogSheet.h"
#include "TovinApp/Assistant/AssistantPicker.h"
#include "TovinApp/Assistant/AssistantSettingsView.h"
#include "TovinApp/Assistant/LocalAssistantSetup.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using Entry = OpenRouterCatalog::Entry;

void settleWidgets() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
}

void picture(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.show();
    settleWidgets();
    EXPECT_TRUE(widget.grab().save(folder + "/assistant-" + QString::fromStdString(name) + ".png"))
        << name;
}

// The part as the settings page shows it: scrolled, at the window's width.
void picturePart(AssistantSettingsView& view, const std::string& name) {
    QScrollArea frame;
    frame.setWidgetResizable(true);
    frame.resize(720, 1000);
    frame.setWidget(&view);
    picture(frame, name);
    frame.takeWidget();
}

std::vector<Entry> viewCatalogue() {
    return {
        Entry{"anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 3, 15, 200'000, true, true},
        Entry{"deepseek/deepseek-chat", "DeepSeek V3 <b>&amp;</b>", 0.27, 1.1, 131'072, false,
              false},
        Entry{"qwen/qwen3-coder", "Qwen3 Coder", 0, 0, 262'144, false, true},
        Entry{"mistralai/small", "Mistral Small", 0.05, 0.1, 32'768, true, false},
    };
}

class AssistantViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        fixture.services.loadCatalogue = [] { return viewCatalogue(); };
        fixture.services.loopbackClient = HttpClient::loopback(nullptr);
        fixture.services.listApps = [] { return std::vector<DesktopEntries::ListedApp>{}; };
    }
    test::AssistantFixture fixture;
};

TEST_F(AssistantViewsTest, TheOnlineFormFollowsTheServiceAndTheKey) {
    AssistantSettingsView view(fixture.services);
    view.model().setMode(AssistantMode::online);
    view.model().chooseService(OnlineService::openRouter);
    view.show();
    settleWidgets();
    EXPECT_TRUE(view.onlineSection()->isVisibleTo(&view));
    EXPECT_FALSE(view.addressRow()->isVisibleTo(&view));
    EXPECT_TRUE(view.browseAllButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.backupsRow()->isVisibleTo(&view));
    EXPECT_FALSE(view.saveKeyButton()->isEnabled());
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_FALSE(view.useOnlineButton()->isEnabled());
    picturePart(view, "online-no-key");

    view.keyField()->setText("  ");
    emit view.keyField()->textEdited("  ");
    EXPECT_TRUE(view.saveKeyButton()->isEnabled());
    EXPECT_TRUE(view.checkButton()->isEnabled());
    view.keyField()->setText("sk-or-typed");
    emit view.keyField()->textEdited("sk-or-typed");
    picturePart(view, "online-key-typed");

    view.saveKeyButton()->click();
    EXPECT_EQ(view.keyField()->text(), "");
    EXPECT_TRUE(view.savedForm()->isVisibleTo(&view));
    EXPECT_TRUE(view.turnOffButton()->isVisibleTo(&view));
    EXPECT_EQ(view.checkStatus()->state().kind, CheckState::Kind::checking);
    fixture.jobs.clear();  // shown while it runs
    picturePart(view, "online-key-saved");

    fixture.editAssistant([](AssistantSettings& a) {
        a.fallbacks = {"deepseek/deepseek-chat", "qwen/qwen3-coder"};
    });
    view.findChild<QPushButton*>("changeKey")->click();
    picturePart(view, "online-changing-key");

    view.providerChoice()->pick(7);  // Other (OpenAI-compatible)
    EXPECT_EQ(view.model().service(), OnlineService::custom);
    EXPECT_TRUE(view.addressRow()->isVisibleTo(&view));
    EXPECT_FALSE(view.suggestionsButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.browseAllButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.backupsRow()->isVisibleTo(&view));
    EXPECT_EQ(view.modelField()->placeholderText(), "Assistant id");
    EXPECT_EQ(view.checkStatus()->state(), CheckState::idle());
    picturePart(view, "online-custom");
}

TEST_F(AssistantViewsTest, CommandsOffGreysTheInternetSwitchAndKeepsIt) {
    fixture.defaults->set("tovin.commands.alwaysOnline", true);
    AssistantSettingsView view(fixture.services);
    view.commandsSwitch()->click();
    EXPECT_FALSE(fixture.store->settings().assistant.commands);
    EXPECT_FALSE(view.commandsOnlineSwitch()->isEnabled());
    EXPECT_TRUE(view.commandsOnlineSwitch()->isOn());
}

TEST_F(AssistantViewsTest, TheTraceRowsFollowTheBuildAndTheSwitch) {
    {
        fixture.release = true;
        AssistantSettingsView view(fixture.services);
        view.show();
        settleWidgets();
        EXPECT_FALSE(view.traceSwitchRow()->isVisible());
        EXPECT_FALSE(view.traceFolderRow()->isVisible());
    }
    fixture.release = false;
    fixture.traceOn = true;
    AssistantSettingsView view(fixture.services);
    view.show();
    settleWidgets();
    EXPECT_TRUE(view.traceSwitchRow()->isVisible());
    EXPECT_TRUE(view.traceFolderRow()->isVisible());
    view.findChild<QPushButton*>("showTraceFolder")->click();
    EXPECT_EQ(fixture.openedFolders.size(), 1U);
}

TEST_F(AssistantViewsTest, TheModesSwapWhatFollowsTheChoice) {
    test::LoopbackServer server;
    server.reply("GET", "/v1/models",
                 test::LoopbackReply::json(R"({"data":[{"id":"qwen3.5:9b"},{"id":"llama:3b"}]})"));
    AssistantSettingsView view(fixture.services);
    view.modeChoice()->pick(0);
    EXPECT_EQ(view.model().mode(), AssistantMode::onThisComputer);
    EXPECT_FALSE(view.onlineSection()->isVisibleTo(&view));
    EXPECT_FALSE(view.onlineSwitchSection()->isVisibleTo(&view));
    picturePart(view, "on-this-computer");

    view.modeChoice()->pick(2);
    EXPECT_EQ(view.model().mode(), AssistantMode::advanced);
    auto* setup = dynamic_cast<LocalAssistantSetup*>(view.localPart());
    ASSERT_NE(setup, nullptr);
    setup->addressField()->setText(QString::fromStdString(server.url("/")));
    emit setup->addressField()->textEdited(setup->addressField()->text());
    while (!fixture.jobs.empty()) {
        fixture.finishChecks();
    }
    fixture.main->advance(LocalAssistantSetupModel::lookAgainAfter);
    while (!fixture.jobs.empty()) {
        fixture.finishChecks();
    }
    EXPECT_EQ(setup->model().installed().size(), 2U);
    EXPECT_TRUE(setup->checkButton()->isEnabled());
    picturePart(view, "advanced");

    // A server of the person's own, typed as servers print their address, that answers the check
    // with an error: named by what it said.
    test::LoopbackServer failing;
    failing.reply("GET", "/v1/models", test::LoopbackReply::json(R"({"data":[{"id":"own-7b"}]})"));
    failing.reply(
        "POST", "/v1/chat/completions",
        test::LoopbackReply::json(R"({"error":{"message":"model failed to load"}})", 500));
    setup->model().setApp(LocalAssistant::App::other);
    setup->addressField()->setText(QString::fromStdString(failing.url("/v1")));
    emit setup->addressField()->textEdited(setup->addressField()->text());
    fixture.main->advance(LocalAssistantSetupModel::lookAgainAfter);
    while (!fixture.jobs.empty()) {
        fixture.finishChecks();
    }
    setup->checkButton()->click();
    while (!fixture.jobs.empty()) {
        fixture.finishChecks();
    }
    EXPECT_NE(setup->model().statusText().find("answered with error 500"), std::string::npos)
        << setup->model().statusText();
    picturePart(view, "advanced-server-error");

    view.modeChoice()->pick(1);
    EXPECT_EQ(view.localPart(), nullptr);
    EXPECT_TRUE(view.onlineSection()->isVisibleTo(&view));
}

TEST_F(AssistantViewsTest, TheCatalogueSheetListsSearchesAndUses) {
    QWidget window;
    window.resize(800, 700);
    window.show();
    auto* sheet =
        new AssistantCatalogSheet(AssistantCatalogModel::fromSettings(fixture.services), &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(sheet->width(), 680);
    // Its height is taken when it shows, as far as the screen allows.
    EXPECT_EQ(sheet->maximumHeight(), 560);
    EXPECT_TRUE(sheet->footer()->text().startsWith("0 assistants"));
    picture(*sheet, "catalogue-loading");
    fixture.finishChecks();
    settleWidgets();
    EXPECT_TRUE(sheet->footer()->text().startsWith("4 assistants"));
    EXPECT_EQ(sheet->list()->findChildren<QWidget*>("catalogueRow").size(), 4);
    // Names from the network stay plain text.
    bool plain = false;
    for (QLabel* label : sheet->list()->findChildren<QLabel*>()) {
        plain = plain || (label->text() == "DeepSeek V3 <b>&amp;</b>" &&
                          label->textFormat() == Qt::PlainText);
    }
    EXPECT_TRUE(plain);
    picture(*sheet, "catalogue");

    auto* use = sheet->list()->findChild<QToolButton*>("use");
    ASSERT_NE(use, nullptr);
    use->click();
    settleWidgets();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_NE(fixture.store->settings().assistant.model, "anthropic/claude-sonnet-5.5");

    sheet->searchField()->setText("  nothing like it ");
    emit sheet->searchField()->textEdited(sheet->searchField()->text());
    settleWidgets();
    picture(*sheet, "catalogue-no-results");
    delete sheet;

    fixture.services.loadCatalogue = []() -> std::vector<Entry> {
        throw std::runtime_error("offline");
    };
    AssistantCatalogSheet failed(AssistantCatalogModel::fromSettings(fixture.services), &window);
    fixture.finishChecks();
    settleWidgets();
    bool told = false;
    for (QLabel* label : failed.findChildren<QLabel*>()) {
        told = told || label->text() == QString::fromUtf8("Couldn\u2019t load the list");
    }
    EXPECT_TRUE(told);
    picture(failed, "catalogue-failed");
}

TEST_F(AssistantViewsTest, ThePickerShowsItsMenu) {
    auto downloads = std::make_shared<test::FakeDownloads>();
    AssistantDownloads::Disk disk;
    disk.onDisk = {"qwen3.5-9b"};
    downloads->snapshot = disk;
    ASSERT_TRUE(fixture.keys.save("sk-or", OnlineService::openRouter));
    fixture.editAssistant([](AssistantSettings& a) {
        a.model = "";
        a.reasoning = AssistantSettings::Reasoning::high;
    });
    QWidget host;
    host.resize(360, 80);
    auto* picker = new AssistantPicker(
        AssistantPickerModel::standard(*fixture.store, downloads, fixture.keys), &host);
    picker->move(12, 24);
    picture(host, "picker");
    EXPECT_TRUE(picker->brain()->isVisible());
    EXPECT_EQ(picker->accessibleName(), "Assistant: " + picker->nameLabel()->text());

    QMenu* menu = picker->choices();
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && !action->text().isEmpty()) {
            titles << action->text();
        }
    }
    EXPECT_TRUE(titles.contains(QString::fromUtf8("Online \u00B7 OpenRouter")))
        << titles.join("|").toStdString();
    menu->popup(host.mapToGlobal(QPoint(12, 50)));
    settleWidgets();
    picture(*menu, "picker-menu");

    // Choosing "Low" through the menu writes the level once the menu has run the action.
    for (QAction* action : menu->actions()) {
        if (action->text() == "Low") {
            action->trigger();
        }
    }
    settleWidgets();
    EXPECT_EQ(fixture.store->settings().assistant.reasoning, AssistantSettings::Reasoning::low);
    menu->close();
}

TEST_F(AssistantViewsTest, ThePickerSitsBesideTheHomeComposer) {
    HomeDraft draft;
    HomePage home(*fixture.store, draft);
    home.resize(900, 640);
    auto* picker = new AssistantPicker(
        AssistantPickerModel::standard(*fixture.store, fixture.services.downloads, fixture.keys));
    home.setAssistantPicker(picker);
    // After the works-with chooser, in the composer's accessory row.
    ASSERT_NE(home.composer()->accessory(), nullptr);
    EXPECT_TRUE(home.composer()->accessory()->isAncestorOf(picker));
    picture(home, "home-composer");
    EXPECT_TRUE(picker->isVisible());
    // In the attach button's row, centred with it.
    QWidget* attach = home.composer()->attachButton();
    EXPECT_NEAR(picker->mapTo(home.composer(), picker->rect().center()).y(),
                attach->mapTo(home.composer(), attach->rect().center()).y(), 2);
}

}  // namespace
}  // namespace tovin
