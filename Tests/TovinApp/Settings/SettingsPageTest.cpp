#include "TovinApp/Settings/SettingsPage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QKeyEvent>
#include <QLabel>

#include "SettingsFixture.h"
#include "TovinApp/Settings/GeneralSettings.h"
#include "TovinApp/Settings/MemorySettingsView.h"
#include "TovinApp/Settings/PageHeader.h"
#include "TovinUI/DarkTexts.h"
#include "TovinUI/Form/SidebarList.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(SettingsPageTest, TheSavedPartOpensOnlyWhenItNamesAPartExactly) {
    testing::qtTestApp();
    const struct {
        std::optional<std::string> stored;
        std::optional<SettingsPart> selected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"sites", std::nullopt},
        {"Sites ", std::nullopt},
        {"keyboard & voice", std::nullopt},
        {"Keyboard & Voice", SettingsPart::keyboard},
        {"Web Search", SettingsPart::search},
    };
    for (const auto& each : cases) {
        test::SettingsFixture fixture;
        if (each.stored) {
            fixture.defaults->set("settingsPart", *each.stored);
        }
        SettingsPage page(fixture.services);
        const std::string label = each.stored.value_or("(absent)");
        EXPECT_EQ(page.model().part(), each.selected) << label;
        EXPECT_EQ(page.sidebar()->selected(),
                  each.selected
                      ? std::optional(std::string(SettingsParts::rawValue(*each.selected)))
                      : std::nullopt)
            << label;
        // Nothing chosen shows Assistant, with no row lit.
        EXPECT_EQ(page.header()->titleLabel()->text().toStdString(),
                  SettingsParts::rawValue(each.selected.value_or(SettingsPart::assistant)))
            << label;
    }
}

TEST(SettingsPageTest, AStoreRequestWinsIsUsedOnceAndSwitchesAnOpenPage) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    fixture.defaults->set("settingsPart", "Sites");
    fixture.store->openSettings(SettingsPart::memory);

    SettingsPage page(fixture.services);
    EXPECT_EQ(page.model().shown(), SettingsPart::memory);
    EXPECT_EQ(fixture.store->settingsPart(), std::nullopt);
    EXPECT_NE(dynamic_cast<MemorySettingsView*>(page.content()), nullptr);

    fixture.store->setSettingsPart(SettingsPart::about);
    EXPECT_EQ(page.sidebar()->selected(), "About");
    EXPECT_EQ(page.header()->titleLabel()->text(), "About");
    EXPECT_EQ(fixture.store->settingsPart(), std::nullopt);

    page.sidebar()->setCurrentItem(page.sidebar()->item("Sites"));
    EXPECT_EQ(page.model().shown(), SettingsPart::sites);
    fixture.store->setSettingsPart(SettingsPart::about);
    EXPECT_EQ(page.model().shown(), SettingsPart::about);
    // Asked for again while shown: the same content stays.
    QWidget* about = page.content();
    fixture.store->setSettingsPart(SettingsPart::about);
    EXPECT_EQ(page.content(), about);
    EXPECT_EQ(fixture.store->settingsPart(), std::nullopt);
}

TEST(SettingsPageTest, TheSidebarGroupsThePartsInItsOwnOrder) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    SettingsPage page(fixture.services);
    EXPECT_EQ(page.sidebar()->ids(),
              (std::vector<std::string>{"Assistant", "Instructions", "Memory", "Sites", "Browser",
                                        "Web Search", "Approvals", "Keyboard & Voice", "Appearance",
                                        "About"}));
    EXPECT_EQ(page.sidebar()->count(), 12);  // two gaps between three groups
    EXPECT_EQ(page.header()->messageLabel()->text(), "Who thinks: online, or on this computer.");
}

TEST(SettingsPageTest, TheFourGeneralPartsShareOneFormUntilThePageLeavesThem) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    fixture.defaults->set("settingsPart", "Appearance");
    SettingsPage page(fixture.services);
    auto* general = dynamic_cast<GeneralSettings*>(page.content());
    ASSERT_NE(general, nullptr);
    general->model().pickLanguage(AppLanguage::it);

    for (const SettingsPart part :
         {SettingsPart::sites, SettingsPart::keyboard, SettingsPart::appearance}) {
        page.model().select(part);
        EXPECT_EQ(page.content(), general);
        EXPECT_EQ(general->part(), part);
    }
    // Picked, and now the saved language too: the row has gone, the choice stays.
    EXPECT_EQ(general->model().language(), AppLanguage::it);
    EXPECT_FALSE(general->model().showsRestart());

    page.model().select(SettingsPart::browser);
    page.model().select(SettingsPart::approvals);
    EXPECT_NE(page.content(), general);
}

TEST(SettingsPageTest, EscapeClosesTheWindow) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    SettingsPage page(fixture.services);
    page.show();
    page.activateWindow();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page.sidebar(), &press);
    QApplication::processEvents();
    EXPECT_FALSE(page.isVisible());
}

// In the dark appearance, chosen after the window was made as before, every part draws its texts
// and symbols light.
TEST(SettingsPageTest, TheDarkAppearanceDrawsEveryPartLightOnDark) {
    testing::qtTestApp();
    // Views earlier tests let go of go first: they follow the appearance until they are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const bool darkFirst : {true, false}) {
        const auto appearance = testing::useFixedAppearance(Appearance{darkFirst, false, false});
        test::SettingsFixture fixture;
        SettingsPage page(fixture.services);
        page.resize(1000, 700);
        page.show();
        appearance->set(Appearance{true, false, false});
        for (const SettingsPart part : SettingsParts::allCases) {
            page.model().select(part);
            QApplication::processEvents();
            EXPECT_EQ(testing::darkTexts(&page), std::vector<std::string>{})
                << SettingsParts::rawValue(part) << (darkFirst ? "" : ", made light");
        }
        // The parts the page let go of go before the services they were made with.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    testing::useFixedAppearance();
}

}  // namespace
}  // namespace tovin
