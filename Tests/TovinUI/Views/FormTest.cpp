#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Sheet.h"
#include "TovinUI/Form/SidebarList.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST(FormTest, ControlsTellThePersonsChangesAndNeverTheirOwnSetting) {
    testing::qtTestApp();
    std::vector<std::string> told;

    Switch toggle;
    toggle.setOnToggle([&](bool on) { told.push_back(on ? "switch on" : "switch off"); });
    toggle.setOn(true);
    toggle.click();
    EXPECT_FALSE(toggle.isOn());

    SegmentedChoice segments({"System", "Light", "Dark"});
    segments.setOnPick([&](int index) { told.push_back("segment " + std::to_string(index)); });
    segments.setCurrent(2);
    segments.pick(1);
    EXPECT_EQ(segments.current(), 1);
    segments.setCurrent(-1);
    EXPECT_EQ(segments.current(), -1);

    PopUp menu({"Right Alt", "Right Super", "Fn"});
    menu.setOnPick([&](int index) { told.push_back("menu " + std::to_string(index)); });
    menu.setCurrent(1);
    menu.pick(2);
    menu.pick(7);

    EXPECT_EQ(told, (std::vector<std::string>{"switch off", "segment 1", "menu 2"}));
}

TEST(FormTest, ASectionShowsOnlyWhatItHasAndTextStaysPlain) {
    testing::qtTestApp();
    GroupedForm form;
    FormSection* section = form.addSection("", "<b>Footer</b>");
    form.show();
    EXPECT_FALSE(section->headerLabel()->isVisible());
    EXPECT_TRUE(section->footerLabel()->isVisible());
    EXPECT_EQ(section->footerLabel()->textFormat(), Qt::PlainText);

    auto* field = new MaskedField("Required");
    FormRow* row = section->addRow("Brave Search key", field);
    EXPECT_EQ(row->label()->text(), "Brave Search key");
    EXPECT_EQ(field->accessibleName(), "Brave Search key");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    section->addRow(new QLabel("whole line"));
    EXPECT_EQ(section->rows().size(), 2u);
    section->removeRows();
    EXPECT_TRUE(section->rows().empty());
    EXPECT_EQ(form.sections().size(), 1u);
    form.clear();
    EXPECT_TRUE(form.sections().empty());
}

TEST(FormTest, ASheetCancelsOnEscapeAndReturnConfirmsOnlyWhileItMay) {
    testing::qtTestApp();
    QWidget window;
    int confirmed = 0;
    auto make = [&] {
        auto* sheet = new Sheet(&window, 460);
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* field = new MaskedField;
        sheet->column()->addWidget(field);
        QPushButton* confirm = sheet->addButtons("Cancel", "Save Key");
        QObject::connect(confirm, &QPushButton::clicked, sheet, [&] { ++confirmed; });
        return std::make_pair(std::unique_ptr<Sheet>(sheet), field);
    };

    auto [sheet, field] = make();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 460);
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);
    sheet->confirmButton()->setEnabled(false);
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);

    // A Return action of the sheet's own runs even while the button is disabled.
    int returned = 0;
    sheet->setOnReturn([&] { ++returned; });
    pressKey(field, Qt::Key_Enter);
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(confirmed, 1);

    sheet->open();
    pressKey(field, Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
}

TEST(FormTest, TheSidebarListsItsGroupsAndLightsAtMostOneRow) {
    testing::qtTestApp();
    const AdaptiveColor gray = Palette::tileGray();
    SidebarList list({{{"assistant", "Assistant", "brain.fill", gray},
                       {"memory", "Memory", "brain.head.profile.fill", gray}},
                      {{"sites", "Sites", "globe", Palette::tileGreen()}}});
    std::vector<std::string> told;
    list.setOnSelect([&](const std::string& id) { told.push_back(id); });

    EXPECT_EQ(list.ids(), (std::vector<std::string>{"assistant", "memory", "sites"}));
    EXPECT_EQ(list.count(), 4);  // one gap between the groups
    EXPECT_FALSE(list.item(2)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(list.selected(), std::nullopt);

    list.select("memory");
    EXPECT_EQ(list.selected(), "memory");
    list.select(std::nullopt);
    EXPECT_EQ(list.selected(), std::nullopt);
    EXPECT_TRUE(told.empty());

    list.setCurrentItem(list.item("sites"));
    EXPECT_EQ(told, std::vector<std::string>{"sites"});
    EXPECT_EQ(list.selected(), "sites");
}

TEST(FormTest, StatusLinesShowTheirStateInItsColour) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    QWidget window;
    auto& status = *new CheckStatus(&window);
    auto& problem = *new ProblemRow({}, &window);
    window.show();
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(problem.isVisible());

    const struct {
        CheckState state;
        AdaptiveColor color;
        bool symbol;
    } cases[] = {
        {CheckState::checking("Checking…"), Palette::secondaryText(), false},
        {CheckState::works("Works · DuckDuckGo"), Palette::done(), true},
        {CheckState::failed("<i>The server answered 404</i>"), Palette::failed(), true},
    };
    for (const auto& each : cases) {
        status.set(each.state);
        EXPECT_TRUE(status.isVisible()) << each.state.text;
        EXPECT_EQ(status.textLabel()->text().toStdString(), each.state.text);
        EXPECT_EQ(status.textLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(status.textLabel()->palette().color(QPalette::WindowText), qColor(each.color))
            << each.state.text;
        EXPECT_EQ(status.symbolLabel()->isVisible(), each.symbol) << each.state.text;
    }
    status.set(CheckState::idle());
    EXPECT_FALSE(status.isVisible());

    problem.setText("Tovin couldn’t save the key in your keyring.");
    EXPECT_TRUE(problem.isVisible());
}

}  // namespace
}  // namespace tovin
