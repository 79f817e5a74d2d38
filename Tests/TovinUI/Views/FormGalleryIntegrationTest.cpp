// Draws the form pieces every settings page, sheet and dialog is made of into PNG files for a
// reviewer to look at, in light and dark: build/<preset>/screenshots/form-*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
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

void saveFormPicture(QWidget& widget, const std::string& name) {
    widget.setPalette(windowPalette());
    widget.setAutoFillBackground(true);
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path =
        folder + QStringLiteral("/form-") + QString::fromStdString(name) +
        (appearanceInForce().dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

class FormGalleryTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
    }
};

TEST_P(FormGalleryTest, GroupedFormWithEveryControl) {
    QWidget page;
    page.setFixedWidth(620);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* form = new GroupedForm;
    column->addWidget(form);

    FormSection* first =
        form->addSection("", "A footer says what the rows mean, in the caption font.");
    auto* on = new Switch;
    on->setOn(true);
    first->addRow("A switch, on", on);
    auto* off = new Switch;
    first->addRow("A switch, off", off);
    auto* disabled = new Switch;
    disabled->setEnabled(false);
    first->addRow("A switch, disabled", disabled);
    auto* menu = new PopUp({"Right Alt", "Right Super", "Fn"});
    menu->setCurrent(0);
    first->addRow("A pop-up", menu);
    auto* fixed = new QLabel("Alt+Space");
    first->addRow("A fixed value", fixed);

    FormSection* second = form->addSection("Section header", "");
    auto* segments = new SegmentedChoice({"System", "Light", "Dark"});
    segments->setCurrent(1);
    second->addRow("A segmented choice", segments);
    auto* key = new MaskedField("Required");
    key->setText("secret");
    second->addRow("A masked field", key);
    auto* checking = new CheckStatus;
    checking->set(CheckState::checking("Checking…"));
    second->addRow("Checking", checking);
    auto* works = new CheckStatus;
    works->set(CheckState::works("Works"));
    second->addRow("Works", works);
    auto* failed = new CheckStatus;
    failed->set(CheckState::failed("The server answered 404"));
    second->addRow("Failed", failed);
    second->addRow(new LinkButton("Get a key at brave.com"));

    FormSection* empty = form->addSection("A section without rows", "Only its header and footer.");
    (void)empty;
    saveFormPicture(page, "grouped");
}

TEST_P(FormGalleryTest, SidebarWithTiles) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(12, 12, 12, 12);
    auto* list = new SidebarList(
        {{{"assistant", "Assistant", "brain.fill", Palette::tilePurple()},
          {"instructions", "Instructions", "text.bubble.fill", Palette::tilePink()},
          {"memory", "Memory", "brain.head.profile.fill", Palette::tileTeal()}},
         {{"sites", "Sites", "globe", Palette::tileGreen()},
          {"browser", "Browser", "safari.fill", Palette::tileBlue()},
          {"search", "Web Search", "magnifyingglass", Palette::tileTeal()},
          {"approvals", "Approvals", "hand.raised.fill", Palette::tileOrange()},
          {"keyboard", "Keyboard & Voice", "keyboard.fill", Palette::tileGray()},
          {"appearance", "Appearance", "circle.lefthalf.filled", Palette::tileGray()}},
         {{"about", "About", "info.circle.fill", Palette::tileGray()}}});
    list->setFixedSize(240, 380);
    list->select("search");
    column->addWidget(list);
    saveFormPicture(page, "sidebar");
}

TEST_P(FormGalleryTest, SheetWithProblemRow) {
    QWidget window;
    window.resize(600, 400);
    auto* sheet = new Sheet(&window, 460);
    auto* title = new QLabel("Add a Brave Search Key");
    title->setFont(qFont(Typography::title()));
    sheet->column()->addWidget(title);
    sheet->column()->addWidget(new MaskedField("Required"));
    sheet->column()->addWidget(new ProblemRow("Tovin couldn’t save the key in your keyring."));
    sheet->addButtons("Cancel", "Save Key", new LinkButton("Get a key at brave.com"));
    saveFormPicture(*sheet, "sheet");
    sheet->close();
}

INSTANTIATE_TEST_SUITE_P(Appearances, FormGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace tovin
