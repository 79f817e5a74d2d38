#include "TovinApp/Window/ProjectPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include <filesystem>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinApp/Projects/NewProjectSheet.h"
#include "TovinApp/Projects/ProjectPicker.h"
#include "TovinApp/Projects/ProjectRow.h"
#include "TovinApp/Specialists/SpecialistRow.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

void pageSettle() {
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

TEST(ProjectPageTest, TasksFolderAndComposer) {
    testing::qtTestApp();
    const TovinTask older = test::workWithTask(TaskState::done, Date(100), "Older");
    const TovinTask newer = test::workWithTask(TaskState::running, Date(200), "Newer");
    test::WorkWithStore fixture({older, newer});
    PrototypeStore& store = *fixture.store;
    Project project = fixture.addProject("Trip");
    ProjectList list = store.projects();
    list.move(older.id(), project.id);
    list.move(newer.id(), project.id);
    store.setProjects(list);
    project = store.projects().projects[0];

    ProjectPage page(store, project, {});
    page.resize(900, 700);
    page.show();
    pageSettle();
    EXPECT_EQ(page.nameLabel()->text().toStdString(), "Trip");
    EXPECT_TRUE(page.showInFolder()->isVisible());
    EXPECT_FALSE(page.missingLabel()->isVisible());
    ASSERT_EQ(page.taskList()->model()->rowCount(), 2);
    EXPECT_EQ(page.taskList()->model()->index(0, 0).data().toString().toStdString(), "Newer");
    EXPECT_FALSE(page.placeholder()->isVisible());
    EXPECT_EQ(page.composer()->field()->placeholderText().toStdString(), "New task in Trip");
    EXPECT_EQ(page.workWith()->caption(), "Tovin · Trip");

    // A click opens the task; the row's remove button deletes it.
    emit page.taskList()->clicked(page.taskList()->model()->index(0, 0));
    EXPECT_EQ(store.selection(), SidebarItem::task(newer.id()));
    const QRect second = page.taskList()->visualRect(page.taskList()->model()->index(1, 0));
    const QPoint remove =
        SidebarDelegate::removeArea(SidebarEntry{SidebarEntry::Kind::task}, second).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, remove, page.taskList()->viewport()->mapToGlobal(remove),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.taskList()->viewport(), &click);
    }
    pageSettle();
    EXPECT_FALSE(store.task(older.id()));
    EXPECT_EQ(page.taskList()->model()->rowCount(), 1);

    // Sending: a blank message starts nothing; a real one starts a task in the project.
    page.composer()->setText("  \n ");
    page.send();
    EXPECT_EQ(store.tasks().size(), 1u);
    page.attach({Url::fromFilePath("/tmp/a.pdf"), Url::fromFilePath("/tmp/a.pdf")});
    EXPECT_EQ(page.draft().attachments.size(), 1u);
    page.composer()->setText("Find a hotel");
    page.send();
    ASSERT_EQ(store.tasks().size(), 2u);
    EXPECT_EQ(store.project(store.tasks().back().id())->id, project.id);
    EXPECT_TRUE(page.composer()->text().empty());
    EXPECT_TRUE(page.draft().attachments.empty());
}

TEST(ProjectPageTest, AMissingFolderOffersChooseFolderAndAnEmptyProjectItsPlaceholder) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project made = fixture.addProject("Gone");
    std::filesystem::remove_all(made.folder.filePath());
    ProjectPage page(store, made, {});
    page.resize(900, 700);
    page.show();
    pageSettle();
    EXPECT_FALSE(page.showInFolder()->isVisible());
    EXPECT_TRUE(page.missingLabel()->isVisible());
    EXPECT_TRUE(page.chooseFolderLink()->isVisible());
    EXPECT_TRUE(page.placeholder()->isVisible());

    // A cancelled choice changes nothing; a chosen folder becomes the project's.
    page.chooseFolderLink()->click();
    EXPECT_EQ(store.projects().projects[0].folder, made.folder);
    fixture.chosen = Url::fromFilePath(fixture.folder.string());
    page.chooseFolderLink()->click();
    EXPECT_EQ(store.projects().projects[0].folder, *fixture.chosen);
    page.setProject(store.projects().projects[0]);
    pageSettle();
    EXPECT_TRUE(page.showInFolder()->isVisible());
    EXPECT_FALSE(page.chooseFolderLink()->isVisible());
}

// At every text size the sheet's folder menu shows whole: on the closing line where it fits, on a
// line of its own above it where it does not.
TEST(ProjectPageTest, TheNewProjectSheetsFolderMenuIsNeverCut) {
    testing::qtTestApp();
    test::WorkWithStore fixture({});
    QWidget window;
    window.resize(1000, 700);
    window.show();
    for (const double scale : TextSize::steps) {
        SCOPED_TRACE(scale);
        TextSize::shared().setScale(scale);
        auto* sheet = new NewProjectSheet(*fixture.store, ProjectSheet{}, &window);
        sheet->show();
        pageSettle();
        QToolButton* folder = sheet->folderMenu();
        EXPECT_GE(folder->width(), folder->sizeHint().width());
        const QRect area(folder->mapTo(sheet, QPoint(0, 0)), folder->size());
        EXPECT_TRUE(sheet->rect().contains(area));
        const QRect confirm(sheet->confirmButton()->mapTo(sheet, QPoint(0, 0)),
                            sheet->confirmButton()->size());
        EXPECT_FALSE(area.intersects(confirm));
        if (scale == 1.0) {
            EXPECT_FALSE(sheet->folderWrapped());
        }
        delete sheet;
    }
    TextSize::shared().setScale(1.0);
}

TEST(ProjectPageTest, TheWindowShowsTheProjectPageAndPresentsTheNewProjectSheet) {
    testing::qtTestApp();
    const TovinTask task = test::workWithTask(TaskState::done);
    test::WorkWithStore fixture({task});
    PrototypeStore& store = *fixture.store;
    MainWindow window(store, [](const std::string&) {});
    window.resize(1200, 800);
    window.show();
    pageSettle();

    // A request moving a task: the sheet shows; creating moves the task and selects it, and the
    // request is cleared.
    ProjectSheet request;
    request.moving = task.id();
    store.setProjectSheet(request);
    pageSettle();
    auto* sheet = dynamic_cast<NewProjectSheet*>(window.projectSheetView());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->nameField()->setText("Copenhagen");
    sheet->confirmButton()->click();
    pageSettle();
    EXPECT_FALSE(store.projectSheet());
    ASSERT_EQ(store.projects().projects.size(), 1u);
    const Project made = store.projects().projects[0];
    EXPECT_EQ(made.taskIDs, std::vector<Uuid>{task.id()});
    EXPECT_EQ(store.selection(), SidebarItem::task(task.id()));

    // Selecting the project shows its page, kept across the store's changes.
    store.setSelection(SidebarItem::project(made.id));
    pageSettle();
    ASSERT_NE(window.projectPage(), nullptr);
    EXPECT_EQ(window.detail(), window.projectPage());
    ProjectPage* page = window.projectPage();
    page->composer()->setText("Half written");
    ProjectList renamed = store.projects();
    renamed.rename(made.id, "Copenhagen trip");
    store.setProjects(renamed);
    pageSettle();
    EXPECT_EQ(window.projectPage(), page);
    EXPECT_EQ(page->nameLabel()->text().toStdString(), "Copenhagen trip");
    EXPECT_EQ(page->composer()->text(), "Half written");
    // The project's row draws its selection, and lets it go when a task is selected.
    const auto projectRow = [&] {
        for (const SidebarEntry& entry : window.sidebarModel()->entries()) {
            if (entry.kind == SidebarEntry::Kind::project) {
                return entry;
            }
        }
        return SidebarEntry{};
    };
    EXPECT_TRUE(projectRow().project->isSelected);
    store.setSelection(SidebarItem::task(task.id()));
    pageSettle();
    EXPECT_FALSE(projectRow().isSelected);
    EXPECT_FALSE(projectRow().project->isSelected);
    EXPECT_EQ(projectRow().project->countText, "1");

    // A cancelled sheet makes nothing and clears the request.
    store.setProjectSheet(ProjectSheet{});
    pageSettle();
    ASSERT_NE(window.projectSheetView(), nullptr);
    window.projectSheetView()->reject();
    pageSettle();
    EXPECT_FALSE(store.projectSheet());
    EXPECT_EQ(store.projects().projects.size(), 1u);
}

// Counts the Escape presses that reach it: what the page left to the window.
class ProjectEscapeCatcher final : public QWidget {
  public:
    int escapes = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            ++escapes;
        }
    }
};

TEST(ProjectPageTest, EscapeEndsADictationAndIsOtherwiseTheWindows) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    const Project project = fixture.addProject("Trip");
    auto voice = std::make_shared<test::FakeVoiceInput>();
    Dictation dictation(Dictation::Services{voice, std::make_shared<test::FakeTidying>(),
                                            [](const std::string&) {}});
    ProjectEscapeCatcher window;
    ProjectPage::Services services;
    services.dictation = &dictation;
    auto* page = new ProjectPage(*fixture.store, project, services, &window);
    window.show();
    pageSettle();
    const auto escape = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(page->composer()->field(), &press);
    };
    escape();
    EXPECT_EQ(window.escapes, 1);
    page->composer()->setText("Book the ");
    dictation.toggle(project.id.string(), page->composer()->sharedText(),
                     fixture.store->settings());
    voice->listen();
    ASSERT_EQ(dictation.phase(), Dictation::Phase::listening);
    escape();
    EXPECT_EQ(dictation.phase(), Dictation::Phase::off);
    EXPECT_EQ(window.escapes, 1);
    EXPECT_EQ(page->composer()->text(), "Book the ");
}

TEST(ProjectPageTest, ThePickerShowsNamesAndPathsAsWritten) {
    testing::qtTestApp();
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project bills = fixture.addProject("Bills & <b>Taxes</b>");
    std::optional<Uuid> value = bills.id;
    ProjectPicker picker(
        store, [&] { return value; }, [&](const std::optional<Uuid>& chosen) { value = chosen; });
    picker.refresh();
    // "&&" shows one "&"; the tooltip is escaped markup, shown as the path itself.
    EXPECT_EQ(picker.text().toStdString(), "Bills && <b>Taxes</b>");
    EXPECT_TRUE(picker.toolTip().contains("&lt;b&gt;Taxes&lt;/b&gt;"));
    picker.fillMenu();
    EXPECT_EQ(picker.menu()->actions()[0]->text().toStdString(), "Bills && <b>Taxes</b>");
    EXPECT_TRUE(picker.menu()->actions()[0]->isChecked());
}

TEST(ProjectPageTest, RowsOfSpecialistsAndProjects) {
    const text::DateText dates("en_US", "UTC");
    Specialist scout;
    scout.id = Uuid::random();
    scout.name = "Scout";
    scout.tint = Specialist::Tint::green;
    EXPECT_EQ(SpecialistRow::make(scout, std::nullopt, dates).detail, "No tasks yet");
    scout.role = "Researcher";
    const SpecialistRow idle = SpecialistRow::make(scout, std::nullopt, dates);
    EXPECT_EQ(idle.detail, "Researcher");
    EXPECT_TRUE(idle.time.empty());
    EXPECT_EQ(idle.accessibleHint(), "Starts a new task with Scout");
    const struct {
        TaskState state;
        bool dot;
    } states[] = {{TaskState::needsYou, true}, {TaskState::running, true},
                  {TaskState::waiting, false}, {TaskState::done, false},
                  {TaskState::failed, false},  {TaskState::stopped, false}};
    for (const auto& each : states) {
        TovinTask latest =
            test::workWithTask(each.state, *Date::parseIso8601("2027-01-31T09:41:00Z"));
        latest.status = "Comparing prices";
        const SpecialistRow row = SpecialistRow::make(scout, latest, dates);
        EXPECT_EQ(row.dot.has_value(), each.dot);
        EXPECT_EQ(row.time, "9:41\u202FAM");
        EXPECT_EQ(row.detail, "Comparing prices");
    }

    Project project;
    project.name = "Trip";
    const ProjectRow none = ProjectRow::make(project, false, "en_US");
    EXPECT_TRUE(none.countText.empty());
    EXPECT_EQ(none.accessibleName(), "Project Trip, 0 tasks");
    project.taskIDs = {Uuid::random(), Uuid::random(), Uuid::random()};
    EXPECT_EQ(ProjectRow::make(project, false, "en_US").countText, "3");
    EXPECT_EQ(ProjectRow::make(project, false, "ar_EG").countText, "٣");
    EXPECT_EQ(ProjectRow::make(project, true, "en_US").accessibleName(), "Project Trip, 3 tasks");
}

}  // namespace
}  // namespace tovin
