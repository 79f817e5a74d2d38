#include "TovinApp/Settings/InstructionsSettings.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QPushButton>

#include "TovinUI/QtTestApp.h"

#include "SettingsFixture.h"
#include "TovinOska/Prompts/Prompts.h"

namespace tovin {
namespace {

TEST(InstructionsSettingsTest, TheStyleBindingStoresOnlyAChangedStyle) {
    const std::string standard = Prompts::defaultStyle();
    const struct {
        std::string typed;
        std::string stored;
        std::string shown;
        bool canRestore;
    } cases[] = {
        {standard + "x", standard + "x", standard + "x", true},
        {standard, "", standard, false},  // typed back to the default exactly
        {"", "", standard, false},        // cleared: the default shows again
        {"   ", "   ", "   ", true},      // only spaces: kept as typed
        {"Be brief.", "Be brief.", "Be brief.", true},
    };
    for (const auto& each : cases) {
        test::SettingsFixture fixture;
        InstructionsSettingsModel model(*fixture.store);
        EXPECT_EQ(model.style(), standard);
        EXPECT_FALSE(model.canRestore());
        model.setStyle(each.typed);
        EXPECT_EQ(fixture.store->settings().assistant.workingStyle, each.stored) << each.typed;
        EXPECT_EQ(model.style(), each.shown);
        EXPECT_EQ(model.canRestore(), each.canRestore);
        model.restoreDefault();
        EXPECT_EQ(fixture.store->settings().assistant.workingStyle, "");
        EXPECT_EQ(model.style(), standard);
    }
}

TEST(InstructionsSettingsTest, BulletedInstructionsBecomeOneRuleALine) {
    test::SettingsFixture fixture;
    InstructionsSettingsModel model(*fixture.store);
    model.setInstructions(
        "- Prices in euros\n\n  • Save invoices as PDF \n*\tNo calls\nPlain one\n");
    EXPECT_EQ(model.rules(), (std::vector<std::string>{"Prices in euros", "Save invoices as PDF",
                                                       "No calls", "Plain one"}));
}

TEST(InstructionsSettingsTest, TheEditorsWriteTheRecordAndRestoreFollows) {
    testing::qtTestApp();
    test::SettingsFixture fixture;
    InstructionsSettings view(fixture.services);
    const QString standard = QString::fromStdString(Prompts::defaultStyle());
    EXPECT_EQ(view.styleEditor()->toPlainText(), standard);
    EXPECT_FALSE(view.restoreButton()->isEnabled());

    view.styleEditor()->moveCursor(QTextCursor::End);
    view.styleEditor()->insertPlainText(QStringLiteral("!"));
    EXPECT_EQ(fixture.store->settings().assistant.workingStyle, Prompts::defaultStyle() + "!");
    EXPECT_TRUE(view.restoreButton()->isEnabled());
    view.styleEditor()->textCursor().deletePreviousChar();
    EXPECT_EQ(fixture.store->settings().assistant.workingStyle, "");
    EXPECT_FALSE(view.restoreButton()->isEnabled());

    view.styleEditor()->clear();
    EXPECT_EQ(view.styleEditor()->toPlainText(), standard);

    view.styleEditor()->setPlainText(QStringLiteral("Mine"));
    view.restoreButton()->click();
    EXPECT_EQ(view.styleEditor()->toPlainText(), standard);

    view.instructionsEditor()->setPlainText(QStringLiteral("- One"));
    EXPECT_EQ(fixture.store->settings().assistant.instructions, "- One");
}

}  // namespace
}  // namespace tovin
