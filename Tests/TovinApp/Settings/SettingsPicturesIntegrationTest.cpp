// Draws every part of the settings window, light and dark, into PNG files for a reviewer to look
// at: build/<preset>/screenshots/settings-*.png. Run under a display (the test Xvfb).
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>

#include "SettingsFixture.h"
#include "TovinApp/Settings/MemorySettingsView.h"
#include "TovinApp/Settings/SearchKeySheet.h"
#include "TovinApp/Settings/SettingsPage.h"
#include "TovinApp/Settings/WebSearchSettings.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString picturePath(const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/settings-") + QString::fromStdString(name) +
           (appearanceInForce().dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
}

void save(QWidget& widget, const std::string& name) {
    widget.show();
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(widget.grab().save(picturePath(name))) << name;
}

std::string fileName(SettingsPart part) {
    std::string name(SettingsParts::rawValue(part));
    for (char& c : name) {
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::erase(name, '&');
    return name;
}

class SettingsPicturesTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
        TovinSettings settings = fixture.store->settings();
        settings.allowedSites = {"docs.example.com", "shop.example"};
        settings.blockedSites = {"ads.example.net"};
        settings.memory.place = MemorySettings::Place::qdrant;
        settings.memory.server = "https://qdrant.example.com:6333";
        settings.assistant.webSearch = WebSearchProvider::brave;
        fixture.store->setSettings(settings);
        fixture.store->setMemories(PrototypeStore::sampleMemories());
    }

    test::SettingsFixture fixture;
};

TEST_P(SettingsPicturesTest, EveryPart) {
    for (const SettingsPart part : SettingsParts::allCases) {
        fixture.store->setSettingsPart(part);
        SettingsPage page(fixture.services);
        page.resize(960, 680);
        if (auto* memory = dynamic_cast<MemorySettingsView*>(page.content())) {
            memory->model().runCheck();
            fixture.jobs.clear();  // shown while it runs
        }
        if (auto* search = dynamic_cast<SearchSettingsPage*>(page.content())) {
            search->settings()->keyField()->setText("typed");
            emit search->settings()->keyField()->textEdited("typed");
        }
        save(page, fileName(part));
    }
}

TEST_P(SettingsPicturesTest, AppearanceAtTheLargestTextSize) {
    TextSize::shared().setScale(1.5);
    fixture.services.textSize = &TextSize::shared();
    fixture.store->setSettingsPart(SettingsPart::appearance);
    SettingsPage page(fixture.services);
    page.resize(960, 680);
    save(page, "appearance-largest");
    TextSize::shared().setScale(1.0);
}

TEST_P(SettingsPicturesTest, TheKeySheetWithItsFailureLine) {
    QWidget window;
    window.resize(600, 400);
    auto* sheet = new SearchKeySheet(WebSearchProvider::brave, fixture.keychain, {},
                                     fixture.services.openAddress, &window);
    sheet->show();
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet->field(), &returnKey);
    save(*sheet, "search-key-sheet");
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingsPicturesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace tovin
