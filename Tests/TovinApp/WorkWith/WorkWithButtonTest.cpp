#include "TovinApp/WorkWith/WorkWithButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>

#include "TovinApp/Connect/AppsMenu.h"
#include "TovinApp/Projects/ProjectPicker.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void chooserSettle() {
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
}

// A composer's values, as the home page keeps them.
struct ChooserComposer {
    std::optional<Uuid> project;
    std::string text;

    WorkWithButton::Binding binding(std::optional<Uuid> task = std::nullopt, bool locked = false) {
        WorkWithButton::Binding made;
        made.task = task;
        made.project = [this] { return project; };
        made.setProject = [this](const std::optional<Uuid>& value) { project = value; };
        made.text = [this] { return text; };
        made.setText = [this](const std::string& value) { text = value; };
        made.projectLocked = locked;
        return made;
    }
};

WorkWithButton::Lists chooserLists() {
    ConnectorConfig gmail;
    gmail.name = "gmail";
    ConnectorConfig slack;
    slack.name = "slack";
    return {{gmail, slack}, {SkillGuide("pdf", "Read PDF files", "", true)}};
}

TEST(WorkWithButtonTest, ASecondChooserShowsTheLastLoadedListsAtOnce) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    ChooserComposer composer;
    WorkWithButton first(*fixture.store, composer.binding(), nullptr, chooserLists);
    first.show();
    chooserSettle();
    EXPECT_EQ(first.apps(), chooserLists().apps);
    // The second one's own load never answers in time; it starts from the first one's lists.
    WorkWithButton second(*fixture.store, composer.binding(), nullptr, {});
    EXPECT_EQ(second.apps(), chooserLists().apps);
    EXPECT_EQ(second.skills(), chooserLists().skills);
    composer.text = "/pdf the lease";
    second.refresh();
    EXPECT_EQ(second.caption(), "Tovin · Pdf");
    EXPECT_EQ(second.accessibleName().toStdString(), "Works with Tovin · Pdf");
}

TEST(WorkWithButtonTest, ThePopoverChoosesSpecialistsAndOpensAFreshSheetPerRequest) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project trip = fixture.addProject("Trip");
    const Specialist scout = fixture.addSpecialist("Scout", trip.id);
    ChooserComposer composer;
    WorkWithButton button(store, composer.binding(), nullptr, chooserLists);
    button.show();
    chooserSettle();
    button.click();
    ASSERT_TRUE(button.isOpen());
    WorkWithPopover* popover = button.popover();
    ASSERT_EQ(popover->specialistRows().size(), 2u);
    EXPECT_TRUE(popover->specialistRows()[0]->isChecked());
    // The default specialist has no edit link.
    EXPECT_EQ(popover->editLink(), nullptr);
    ASSERT_NE(popover->appsMenu(), nullptr);
    EXPECT_EQ(popover->appsMenu()->text().toStdString(), "All apps");
    EXPECT_EQ(popover->skillMenu()->text().toStdString(), "Automatic");

    // Choosing Scout: the next specialist, its project, and the popover stays open.
    popover->specialistRows()[1]->click();
    EXPECT_EQ(store.nextSpecialist(), scout.id);
    EXPECT_EQ(composer.project, trip.id);
    ASSERT_TRUE(button.isOpen());
    popover = button.popover();
    ASSERT_NE(popover->editLink(), nullptr);
    EXPECT_EQ(popover->editLink()->text().toStdString(), "Edit Scout…");
    EXPECT_EQ(button.caption(), "Scout · Trip");

    // An app switched off in the apps menu: the store's set for the next task, and the count.
    popover->fillApps();
    QList<QAction*> apps = popover->appsMenu()->menu()->actions();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_TRUE(apps[1]->isChecked());
    apps[1]->trigger();
    EXPECT_EQ(store.appsOff(std::nullopt), std::set<std::string>{"slack"});
    EXPECT_EQ(button.caption(), "Scout · Trip · 1 of 2 apps");
    popover = button.popover();

    // The skill menu writes the command; "Automatic" takes it away.
    popover->fillSkills();
    QList<QAction*> skills = popover->skillMenu()->menu()->actions();
    ASSERT_EQ(skills.size(), 5);  // Automatic, divider, Pdf, divider, Manage Skills…
    skills[2]->trigger();
    EXPECT_EQ(composer.text, "/pdf ");
    skills[0]->trigger();
    EXPECT_EQ(composer.text, "");

    // "New Specialist…" closes the popover and opens a sheet; each request is a new one.
    popover->newSpecialistLink()->click();
    chooserSettle();
    EXPECT_FALSE(button.isOpen());
    ASSERT_NE(button.sheet(), nullptr);
    ASSERT_TRUE(button.sheetRequest());
    EXPECT_FALSE(button.sheetRequest()->editing);
    const Uuid firstRequest = button.sheetRequest()->id;
    button.sheet()->reject();
    chooserSettle();
    EXPECT_FALSE(button.sheetRequest());
    button.edit(SpecialistSheetRequest{Uuid::random(), store.specialists().specialist(scout.id)});
    ASSERT_TRUE(button.sheetRequest());
    EXPECT_NE(button.sheetRequest()->id, firstRequest);
    EXPECT_EQ(button.sheet()->nameField()->text().toStdString(), "Scout");
    button.sheet()->reject();
    chooserSettle();
}

TEST(WorkWithButtonTest, TaskAndProjectPageChoosersLeaveOutWhatTheyMayNotChange) {
    testing::qtTestApp();
    const TovinTask task = test::workWithTask(TaskState::done);
    test::WorkWithStore fixture({task});
    const Project trip = fixture.addProject("Trip");
    fixture.addSpecialist("Scout");
    ChooserComposer composer;
    composer.project = trip.id;

    WorkWithButton ofTask(*fixture.store, composer.binding(task.id()), nullptr, chooserLists);
    ofTask.show();
    ofTask.setOpen(true);
    ASSERT_TRUE(ofTask.isOpen());
    EXPECT_TRUE(ofTask.popover()->specialistRows().empty());
    EXPECT_EQ(ofTask.popover()->newSpecialistLink(), nullptr);
    ASSERT_NE(ofTask.popover()->projectPicker(), nullptr);
    ofTask.setOpen(false);

    WorkWithButton locked(*fixture.store, composer.binding(std::nullopt, true), nullptr,
                          chooserLists);
    locked.show();
    locked.setOpen(true);
    ASSERT_TRUE(locked.isOpen());
    EXPECT_EQ(locked.popover()->projectPicker(), nullptr);
    ASSERT_NE(locked.popover()->projectText(), nullptr);
    EXPECT_EQ(locked.popover()->projectText()->text().toStdString(), "Trip");
    // Choosing a specialist on a project page never changes the project.
    locked.popover()->specialistRows()[1]->click();
    EXPECT_EQ(composer.project, trip.id);
    locked.setOpen(false);
    chooserSettle();
}

}  // namespace
}  // namespace tovin
