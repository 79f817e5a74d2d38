#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinApp/Settings/GeneralSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "SettingsFixture.h"
#include "TovinApp/Settings/SiteSection.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

using Sites = std::vector<std::string>;

TEST(SiteSectionTest, AnEntryIsTheHostTheTextNames) {
    const struct {
        const char* typed;
        std::optional<std::string> site;
    } cases[] = {
        {"  Shop.Example.COM\t", "shop.example.com"},
        {"https://shop.example/cart", "shop.example"},  // as typed, it would block nothing
        {"HTTP://Shop.Example:8080/a?b", "shop.example"},
        {"shop.example:8080", "shop.example"},
        {"www.example.com", "www.example.com"},
        {"b\u00FCcher.example", "xn--bcher-kva.example"},
        {"   ", std::nullopt},
        {"not a host", std::nullopt},
        {"<b>x</b>.example", std::nullopt},
        {"[::1]:8080", "::1"},
        {"https:///cart", std::nullopt},
        {"mailto:ann@example.com", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(SiteSectionModel::site(each.typed), each.site) << each.typed;
    }
}

TEST(SiteSectionTest, AddingAndRemovingEditTheOwnersList) {
    Sites owned{"old.example", "dup.example", "https://kept.example/x", "dup.example"};
    int writes = 0;
    SiteSectionModel model({[&] { return owned; },
                            [&](Sites sites) {
                                owned = std::move(sites);
                                ++writes;
                            }});

    model.setDraft("  New.Example ");
    EXPECT_TRUE(model.add());
    EXPECT_EQ(model.draft(), "");
    EXPECT_EQ(owned.back(), "new.example");

    // Already listed, or naming no host: nothing changes and the text stays.
    for (const char* typed : {"https://NEW.example/page", "no host here"}) {
        model.setDraft(typed);
        EXPECT_FALSE(model.add());
        EXPECT_EQ(model.draft(), typed);
    }
    model.setDraft(" \t ");
    EXPECT_FALSE(model.canAdd());
    EXPECT_EQ(writes, 1);

    model.remove("dup.example");
    EXPECT_EQ(owned, (Sites{"old.example", "https://kept.example/x", "new.example"}));
}

TEST(SiteSectionTest, TheSectionAddsOnReturnAndNamesItsControls) {
    testing::qtTestApp();
    Sites owned{"a.example"};
    SiteSection section("Never visit",
                        "Tovin never opens these sites, even when a page links to "
                        "them.",
                        {[&] { return owned; }, [&](Sites sites) { owned = std::move(sites); }});
    EXPECT_FALSE(section.addButton()->isEnabled());
    EXPECT_EQ(section.addButton()->accessibleName(), "Add");
    section.field()->setText("   ");
    emit section.field()->returnPressed();
    EXPECT_EQ(owned, Sites{"a.example"});

    section.field()->setText("B.example");
    EXPECT_TRUE(section.addButton()->isEnabled());
    emit section.field()->returnPressed();
    QApplication::processEvents();
    EXPECT_EQ(owned, (Sites{"a.example", "b.example"}));
    EXPECT_TRUE(section.field()->text().isEmpty());

    std::vector<QString> removes;
    for (const QToolButton* button : section.findChildren<QToolButton*>()) {
        if (button->accessibleName().startsWith("Remove")) {
            removes.push_back(button->accessibleName());
        }
    }
    EXPECT_EQ(removes, (std::vector<QString>{"Remove a.example", "Remove b.example"}));
}

TEST(GeneralSettingsTest, ApprovalsListSevenKindsThatCannotBeSwitched) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    GeneralSettings general(fixture.services, SettingsPart::approvals);
    std::vector<std::string> rows;
    for (QWidget* section : general.form()->sections()) {
        for (FormRow* row : static_cast<FormSection*>(section)->rows()) {
            rows.push_back(row->label()->text().toStdString());
            EXPECT_EQ(row->control()->accessibleName(), "Always asks");
            EXPECT_EQ(dynamic_cast<QAbstractButton*>(row->control()), nullptr);
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Sending email or messages", "Buying anything", "Deleting anything",
                        "Posting anywhere", "Submitting your personal details",
                        "Letting a command use the internet", "Using a new site in your Chrome"}));
    EXPECT_TRUE(general.findChildren<QAbstractButton*>().isEmpty());
}

// The key as the session has it: the desktop's own (GNOME's Alt+Space) or one whose grab was
// refused is said, with a free key offered and picked there; a key that works is not remarked on.
TEST(GeneralSettingsTest, TheCommandBarsKeySaysWhenItNeverReachesTovinAndTakesAFreeOne) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    CommandBarKey::Status status{"Alt+Space", CommandBarKey::Way::shortcut,
                                 CommandBarKey::State::desktopsOwn};
    std::vector<std::string> picked;
    fixture.services.commandBarKey = [&] { return status; };
    fixture.services.chooseCommandBarKey = [&](const std::string& chord) {
        picked.push_back(chord);
        status = {chord, CommandBarKey::Way::shortcut, CommandBarKey::State::ready};
    };
    GeneralSettings general(fixture.services, SettingsPart::keyboard);
    // The form's old rows go at the next turn of the event loop.
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const QLabel* problem = general.findChild<QLabel*>("commandBarProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text().toStdString(),
              "Alt+Space is one of your desktop\u2019s own shortcuts, so it never reaches Tovin. "
              "Choose a free key, such as Ctrl+Alt+Space.");
    general.findChild<PopUp*>("commandBar")->pick(1);
    EXPECT_EQ(picked, std::vector<std::string>{"Ctrl+Alt+Space"});
    settle();
    EXPECT_EQ(general.findChild<QLabel*>("commandBarProblem"), nullptr);
    EXPECT_EQ(general.findChild<PopUp*>("commandBar")->currentText(), "Ctrl+Alt+Space");

    status = {"Shift+Alt+Space", CommandBarKey::Way::grab, CommandBarKey::State::refused};
    general.setPart(SettingsPart::keyboard);
    settle();
    ASSERT_NE(general.findChild<QLabel*>("commandBarProblem"), nullptr);
    EXPECT_EQ(general.findChild<QLabel*>("commandBarProblem")->text().toStdString(),
              "Another program holds Shift+Alt+Space, so it never reaches Tovin. Choose a free "
              "key, such as Ctrl+Alt+Space.");

    // The desktop shows no tray icon: Appearance says what closing the window does.
    fixture.services.trayShown = [] { return false; };
    general.setPart(SettingsPart::appearance);
    settle();
    ASSERT_NE(general.findChild<QLabel*>("noTray"), nullptr);
    fixture.services.trayShown = [] { return true; };
    general.setPart(SettingsPart::appearance);
    settle();
    EXPECT_EQ(general.findChild<QLabel*>("noTray"), nullptr);
}

TEST(GeneralSettingsTest, QuickKeyboardChangesAreWrittenOnceAfterTheLast) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    fixture.store->setSavesSettings(true);
    int writes = 0;
    auto subscription = fixture.defaults->observe(
        [&](const std::string& key) { writes += key == "tovin.settings" ? 1 : 0; });
    GeneralSettings general(fixture.services, SettingsPart::keyboard);
    ASSERT_NE(general.findChild<PopUp*>("commandBar"), nullptr);
    EXPECT_EQ(general.findChild<PopUp*>("commandBar")->currentText(), "Alt+Space");
    // Nothing said of a key the session has not been asked about.
    EXPECT_EQ(general.findChild<QLabel*>("commandBarProblem"), nullptr);
    auto* talk = general.findChild<PopUp*>("talkKey");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->itemText(0), "Right Alt");
    EXPECT_EQ(talk->itemText(1), "Right Super");

    for (const int index : {2, 0, 1, 0}) {
        talk->pick(index);
        fixture.main->advance(std::chrono::milliseconds(100));
    }
    general.findChild<Switch*>("spokenReplies")->click();
    talk->pick(2);
    fixture.main->advance(std::chrono::milliseconds(299));
    EXPECT_EQ(writes, 0);
    fixture.main->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(fixture.store->settings().talkKey, TovinSettings::TalkKey::function);
    EXPECT_TRUE(fixture.store->settings().spokenReplies);
    EXPECT_EQ(TovinSettingsStore::load(*fixture.defaults)->talkKey,
              TovinSettings::TalkKey::function);
}

TEST(GeneralSettingsTest, AppearanceIsStoredAndInForceAtOnceAndOnlyExactTextsCount) {
    testing::qtTestApp();
    const auto desktop = testing::useFixedAppearance(Appearance{false, false, false});
    test::SettingsFixture fixture;
    fixture.defaults->set("appearance", "Dark");
    GeneralSettings general(fixture.services, SettingsPart::appearance);
    auto* picker = general.findChild<SegmentedChoice*>("appearance");
    EXPECT_EQ(picker->current(), 0);  // "Dark" is no appearance: System
    EXPECT_FALSE(appearanceInForce().dark);

    QWidget window;
    int redraws = 0;
    followStyle(&window, [&] { ++redraws; });
    picker->pick(2);
    EXPECT_EQ(fixture.defaults->string("appearance"), "dark");
    EXPECT_TRUE(appearanceInForce().dark);
    EXPECT_EQ(redraws, 2);

    // System follows the desktop again, and so does the next start.
    picker->pick(0);
    desktop->set(Appearance{true, false, false});
    EXPECT_TRUE(appearanceInForce().dark);
    fixture.defaults->set("appearance", "light");
    AppAppearance::applySaved(*fixture.defaults);
    EXPECT_FALSE(appearanceInForce().dark);
    setDarkOverride(std::nullopt);
}

TEST(GeneralSettingsTest, PickingAnotherLanguageOffersARestartUntilTheSavedOneIsPickedAgain) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    GeneralSettings general(fixture.services, SettingsPart::appearance);
    auto* language = general.findChild<PopUp*>("language");
    QWidget* restartRow = general.findChild<QWidget*>("restartRow");
    ASSERT_NE(restartRow, nullptr);
    EXPECT_EQ(language->itemText(0), "Same as the system");
    EXPECT_FALSE(restartRow->isVisibleTo(&general));

    language->pick(2);  // Italiano
    EXPECT_EQ(fixture.defaults->stringArray("AppleLanguages"), std::vector<std::string>{"it"});
    EXPECT_TRUE(restartRow->parentWidget()->isVisibleTo(&general));
    general.findChild<QPushButton*>("restart")->click();
    EXPECT_EQ(fixture.restarts, 1);

    language->pick(0);
    EXPECT_FALSE(fixture.defaults->get("AppleLanguages"));
    EXPECT_FALSE(restartRow->parentWidget()->isVisibleTo(&general));
}

TEST(GeneralSettingsTest, TextSizeShowsItsStepAndRescales) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    fixture.textSize.setScale(1.15);
    GeneralSettings general(fixture.services, SettingsPart::appearance);
    auto* sizes = general.findChild<PopUp*>("textSize");
    EXPECT_EQ(sizes->currentText(), "Large");
    sizes->pick(4);
    EXPECT_EQ(fixture.textSize.scale(), 1.5);
    EXPECT_EQ(fixture.defaults->real(TextSize::key), 1.5);
}

}  // namespace
}  // namespace tovin
