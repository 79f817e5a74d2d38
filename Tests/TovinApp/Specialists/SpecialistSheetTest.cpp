#include "TovinApp/Specialists/SpecialistSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include "TovinApp/WorkWith/WorkWithStoreFixture.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void sheetSettle() {
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
}

void sheetKey(QWidget* to, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

std::vector<SkillGuide> sheetSkills() {
    return {SkillGuide("pdf", "Read PDF files", "", true),
            SkillGuide("web", "Search the web", "", true)};
}

TEST(SpecialistSheetTest, ANewSheetStartsBlankAndReturnAddsTheSpecialist) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    QWidget window;
    window.show();
    auto* sheet = new SpecialistSheet(store, std::nullopt, &window, sheetSkills);
    sheet->open();
    sheetSettle();
    EXPECT_EQ(sheet->titleLabel()->text().toStdString(), "New Specialist");
    EXPECT_EQ(sheet->confirmButton()->text().toStdString(), "Add Specialist");
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_EQ(sheet->draft().draft().tint, Specialist::Tint::blue);
    ASSERT_EQ(sheet->permissionBoxes().size(), 4u);
    for (QCheckBox* box : sheet->permissionBoxes()) {
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(box->isEnabled());
    }
    EXPECT_EQ(sheet->skillsMenu()->text().toStdString(), "Every skill");
    EXPECT_EQ(sheet->startsInMenu()->text().toStdString(), "No project");
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    EXPECT_EQ(sheet->allSkills().size(), 2u);

    // Blank names keep it disabled and Return does nothing.
    sheet->nameField()->setText("   ");
    sheetKey(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(store.specialists().specialists.size(), 1u);

    // A preset, a skill and a permission, then Return adds it as the next task's specialist.
    sheet->nameField()->setText("Scout");
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->presetMenu()->menu()->actions()[0]->trigger();  // Researcher
    EXPECT_EQ(sheet->roleField()->text().toStdString(), "Researcher");
    EXPECT_EQ(sheet->draft().draft().tint, Specialist::Tint::orange);
    sheet->skillsMenu()->menu()->aboutToShow();
    QList<QAction*> skills = sheet->skillsMenu()->menu()->actions();
    ASSERT_EQ(skills.size(), 4);  // Every Skill, divider, Pdf, Web
    sheet->permissionBoxes()[0]->click();
    sheetKey(sheet->nameField(), Qt::Key_Return);
    sheetSettle();
    ASSERT_EQ(store.specialists().specialists.size(), 2u);
    const Specialist made = store.specialists().specialists[1];
    EXPECT_EQ(made.name, "Scout");
    EXPECT_EQ(made.role, "Researcher");
    EXPECT_FALSE(made.permissions.browser);
    EXPECT_EQ(store.nextSpecialist(), made.id);
}

TEST(SpecialistSheetTest, TheDefaultSpecialistHasNoRoleSkillsOrDeleteAndEscapeWritesNothing) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    QWidget window;
    window.show();
    auto* sheet = new SpecialistSheet(store, Specialist::tovin(), &window, sheetSkills);
    sheet->open();
    sheetSettle();
    EXPECT_EQ(sheet->titleLabel()->text().toStdString(), "Edit Tovin");
    EXPECT_EQ(sheet->roleField(), nullptr);
    EXPECT_EQ(sheet->skillsMenu(), nullptr);
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    for (QCheckBox* box : sheet->permissionBoxes()) {
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_EQ(sheet->footerLabel()->text().toStdString(),
              "Tovin can use everything you allow in Settings.");
    sheet->nameField()->setText("Renamed");
    sheetKey(sheet, Qt::Key_Escape);
    sheetSettle();
    EXPECT_EQ(store.specialists().specialist(Specialist::tovinID()).name, "Tovin");
}

TEST(SpecialistSheetTest, EditingKeepsTheTitleDeletesAtOnceAndANestedProjectIsChosen) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Specialist scout = fixture.addSpecialist("Scout");
    QWidget window;
    window.show();
    auto* sheet = new SpecialistSheet(store, scout, &window, sheetSkills);
    sheet->open();
    sheetSettle();
    sheet->nameField()->setText("Ranger");
    EXPECT_EQ(sheet->titleLabel()->text().toStdString(), "Edit Scout");
    EXPECT_EQ(sheet->confirmButton()->text().toStdString(), "Save");

    // "New Project…" in "Starts in": the project made there becomes the starting project.
    sheet->newProject();
    ASSERT_NE(sheet->projectSheet(), nullptr);
    sheet->projectSheet()->nameField()->setText("Trip");
    sheet->projectSheet()->confirmButton()->click();
    sheetSettle();
    ASSERT_EQ(store.projects().projects.size(), 1u);
    EXPECT_EQ(sheet->draft().draft().projectID, store.projects().projects[0].id);
    EXPECT_EQ(sheet->startsInMenu()->text().toStdString(), "Trip");
    // The nested sheet's callback leaves the selection alone.
    EXPECT_EQ(store.selection(), std::nullopt);

    ASSERT_NE(sheet->deleteButton(), nullptr);
    sheet->deleteButton()->click();
    sheetSettle();
    EXPECT_EQ(store.specialists().specialists.size(), 1u);
}

}  // namespace
}  // namespace tovin
