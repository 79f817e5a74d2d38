#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarDialogs.h"
#include "TovinApp/Window/SidebarMenus.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void sidebarKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void sidebarClick(QWidget* widget, QPoint at) {
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The window reads its remembered sections and launch switches from the standard defaults.
struct SidebarListFixture : ::testing::Test {
    explicit SidebarListFixture(nlohmann::json arguments = nlohmann::json::object()) {
        testing::qtTestApp();
        defaults = std::make_shared<MemoryUserDefaults>(arguments);
        UserDefaults::setStandard(defaults);
        PrototypeStore::Services services;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    }
    ~SidebarListFixture() override { UserDefaults::setStandard(nullptr); }

    int rowOf(const TovinTask& task) const {
        return window->sidebarModel()->rowOf(SidebarItem::task(task.id()));
    }
    std::vector<SidebarEntry::Kind> kinds() const {
        std::vector<SidebarEntry::Kind> out;
        for (const SidebarEntry& entry : window->sidebarModel()->entries()) {
            out.push_back(entry.kind);
        }
        return out;
    }
    TovinTask taskIn(TaskState state) const {
        for (const TaskEntry& task : store->tasks()) {
            if (task.state == state) {
                return *store->task(task.id());
            }
        }
        throw std::logic_error("no such task in the sample");
    }

    std::shared_ptr<MemoryUserDefaults> defaults;
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<MainWindow> window;
};

std::vector<std::string> sidebarMenuTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return texts;
}

QAction* sidebarMenuAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu() != nullptr) {
            if (QAction* inner = sidebarMenuAction(*action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

TEST_F(SidebarListFixture, OnlyChangedRowsAreSignalledAndTheTickRunsWhileATaskRuns) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    SidebarModel& model = *window->sidebarModel();
    std::vector<int> changed;
    int reset = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& first) { changed.push_back(first.row()); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++reset; });

    // One task changes: that row alone is drawn again.
    const TovinTask needsYou = taskIn(TaskState::needsYou);
    store->rename(needsYou.id(), "Answer the landlord");
    ASSERT_EQ(reset, 0);
    ASSERT_FALSE(changed.empty());
    for (const int row : changed) {
        EXPECT_EQ(row, rowOf(needsYou));
    }

    // The sample has running tasks: the shared tick goes, and stops when none runs.
    EXPECT_TRUE(window->animates());
    for (const TaskEntry& task : std::vector<TaskEntry>(store->tasks())) {
        if (task.state == TaskState::running || task.state == TaskState::needsYou) {
            store->stop(task.id());
        }
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->animates());
}

TEST_F(SidebarListFixture, CollapsedSectionsAreRememberedAndArchivedStartsClosed) {
    using Kind = SidebarEntry::Kind;
    const TovinTask done = taskIn(TaskState::done);
    store->setArchived(done.id(), true);
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const std::vector<Kind> open = kinds();
    // Archived shows its header only.
    EXPECT_EQ(rowOf(done), -1);
    const std::size_t specialists = std::count(open.begin(), open.end(), Kind::specialist);
    EXPECT_EQ(specialists, 2u);

    SidebarModel& model = *window->sidebarModel();
    const int header = 1;  // after the New Task row
    ASSERT_EQ(model.entry(header).text, "Specialists");
    QListView* list = window->sidebar();
    window->resize(900, 700);
    window->show();
    sidebarClick(list->viewport(), list->visualRect(model.index(header)).center());
    EXPECT_FALSE(defaults->boolean("specialistsOpen"));
    std::vector<Kind> now = kinds();
    EXPECT_EQ(std::count(now.begin(), now.end(), Kind::specialist), 0);

    // A new window (a relaunch) keeps it, and opening Archived shows the task.
    defaults->set("archivedOpen", true);
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    now = kinds();
    EXPECT_EQ(std::count(now.begin(), now.end(), Kind::specialist), 0);
    EXPECT_GE(rowOf(done), 0);
}

// The menus are item data (tested in SidebarMenusTest); here the window draws them and wires them
// to its own dialogs and sheets.
TEST_F(SidebarListFixture, MenusAreDrawnFromTheirItemsAndReachTheWindow) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const Project bills = store->projects().projects.at(0);
    const TovinTask running = taskIn(TaskState::running);

    const MenuItems items = window->rowMenu(running);
    std::unique_ptr<QMenu> menu(SidebarMenus::render(items, nullptr));
    EXPECT_EQ(sidebarMenuTexts(*menu), SidebarMenus::titles(items));
    QMenu* move = sidebarMenuAction(*menu, "Move to Project")->menu();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(sidebarMenuTexts(*move), (std::vector<std::string>{bills.name, "-", "New Project…"}));
    EXPECT_FALSE(sidebarMenuAction(*menu, "Delete…")->icon().isNull());
    sidebarMenuAction(*move, QString::fromStdString(bills.name))->trigger();
    EXPECT_EQ(store->project(running.id())->id, bills.id);
    sidebarMenuAction(*menu, "Delete…")->trigger();
    ASSERT_NE(window->deleteDialog(), nullptr);
    EXPECT_EQ(window->deletingTask(), running);
    window->deleteDialog()->reject();

    const Specialist scout = store->specialists().others().at(0);
    menu.reset(SidebarMenus::render(window->specialistMenu(scout), nullptr));
    sidebarMenuAction(*menu, "Edit…")->trigger();
    ASSERT_TRUE(window->specialistSheet());
    EXPECT_EQ(window->specialistSheet()->editing, scout);

    menu.reset(SidebarMenus::render(window->projectMenu(bills), nullptr));
    sidebarMenuAction(*menu, "Rename…")->trigger();
    EXPECT_EQ(window->renamingProject(), bills);
    ASSERT_NE(window->renameDialog(), nullptr);
    window->renameDialog()->reject();
    EXPECT_FALSE(window->renamingProject());
}

TEST_F(SidebarListFixture, RenamingStoresWhatIsSubmittedAndEscapeKeepsTheTitle) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    window->resize(900, 700);
    window->show();
    const TovinTask task = taskIn(TaskState::done);
    SidebarMenus::find(window->rowMenu(task), "Rename")->action();
    EXPECT_EQ(window->renamingTask(), task.id());
    auto* field = qobject_cast<QLineEdit*>(
        window->sidebar()->indexWidget(window->sidebarModel()->index(rowOf(task))));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), task.title);
    EXPECT_EQ(field->placeholderText(), "Name");

    sidebarKey(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->renamingTask());
    EXPECT_EQ(store->task(task.id())->title, task.title);

    window->startRename(task.id());
    field = qobject_cast<QLineEdit*>(
        window->sidebar()->indexWidget(window->sidebarModel()->index(rowOf(task))));
    ASSERT_NE(field, nullptr);
    field->setText("  Gas bill  ");
    sidebarKey(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->renamingTask());
    EXPECT_EQ(store->task(task.id())->title, "Gas bill");
    EXPECT_FALSE(window->sidebarModel()->entry(rowOf(task)).row.isRenaming);
}

TEST_F(SidebarListFixture, DroppingTaskIdsOnAProjectMovesThemAndOtherTextIsRefused) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    SidebarModel& model = *window->sidebarModel();
    const Project bills = store->projects().projects.at(0);
    const int projectRow = model.rowOf(SidebarItem::project(bills.id));
    ASSERT_GE(projectRow, 0);
    const TovinTask task = taskIn(TaskState::done);

    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(rowOf(task))}));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->text().toStdString(), task.id().string());

    QMimeData junk;
    junk.setText("not a task\n" + QString::fromStdString(Uuid::random().string()));
    const ProjectList before = store->projects();
    EXPECT_FALSE(model.dropMimeData(&junk, Qt::CopyAction, -1, 0, model.index(projectRow)));
    EXPECT_EQ(store->projects(), before);

    EXPECT_TRUE(model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0,
                                   model.index(model.rowOf(SidebarItem::project(bills.id)))));
    EXPECT_EQ(store->projects().projects.at(0).taskIDs.back(), task.id());
    // Dropped again on the project that holds it: it goes to the end of its list.
    const Uuid first = store->projects().projects.at(0).taskIDs.front();
    QMimeData again;
    again.setText(QString::fromStdString(first.string()));
    EXPECT_TRUE(model.dropMimeData(&again, Qt::CopyAction, -1, 0,
                                   model.index(model.rowOf(SidebarItem::project(bills.id)))));
    EXPECT_EQ(store->projects().projects.at(0).taskIDs.back(), first);
}

TEST_F(SidebarListFixture, DeletingAsksFirstWithTheWordsOfTheTasksState) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const TovinTask running = taskIn(TaskState::running);
    window->askToDelete(running);
    ConfirmSheet* dialog = window->deleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text().toStdString(), "Delete “" + running.title + "”?");
    EXPECT_EQ(dialog->cancelButton()->text(), "Keep");
    EXPECT_EQ(dialog->confirmButton()->text(), "Stop and Delete");
    dialog->cancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(store->task(running.id()));
    EXPECT_FALSE(window->deletingTask());
    EXPECT_EQ(window->deleteDialog(), nullptr);

    // Escape closes it as "Keep" does.
    window->askToDelete(running);
    sidebarKey(window->deleteDialog(), Qt::Key_Escape);
    EXPECT_FALSE(window->deletingTask());
    EXPECT_TRUE(store->task(running.id()));

    // A title a model wrote is shown as the text it is.
    TovinTask done = taskIn(TaskState::done);
    store->rename(done.id(), "<b>x</b>");
    done = *store->task(done.id());
    window->askToDelete(done);
    dialog = window->deleteDialog();
    EXPECT_EQ(dialog->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Delete “<b>x</b>”?"));
    EXPECT_EQ(dialog->confirmButton()->text(), "Delete Task");
    // Return deletes nothing; only the button does.
    sidebarKey(dialog, Qt::Key_Return);
    EXPECT_TRUE(store->task(done.id()));
    dialog->confirmButton()->click();
    EXPECT_FALSE(store->task(done.id()));
    EXPECT_FALSE(window->deletingTask());
}

TEST_F(SidebarListFixture, ProjectDialogsRenameAndDeleteThroughTheStore) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const Project bills = store->projects().projects.at(0);

    // Cancel, and a blank name: the name stays.
    window->askToRenameProject(bills);
    EXPECT_EQ(window->renameDialog()->nameField()->text().toStdString(), bills.name);
    window->renameDialog()->nameField()->setText("Nope");
    window->renameDialog()->cancelButton()->click();
    EXPECT_EQ(store->projects().projects.at(0).name, bills.name);
    EXPECT_FALSE(window->renamingProject());
    window->askToRenameProject(bills);
    window->renameDialog()->nameField()->setText("   ");
    window->renameDialog()->confirmButton()->click();
    EXPECT_EQ(store->projects().projects.at(0).name, bills.name);
    window->askToRenameProject(bills);
    window->renameDialog()->nameField()->setText("  Household  ");
    sidebarKey(window->renameDialog(), Qt::Key_Return);
    EXPECT_EQ(store->projects().projects.at(0).name, "Household");
    EXPECT_FALSE(window->renamingProject());

    // Deleting the selected project: home again, its tasks back in the day groups, its folder
    // named as staying on disk.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovin-household-" + Uuid::random().string());
    std::filesystem::create_directories(folder);
    ProjectList withFolder = store->projects();
    withFolder.projects.at(0).folder = Url::fromFilePath(folder.string());
    store->setProjects(withFolder);
    const Project project = store->projects().projects.at(0);
    ASSERT_FALSE(project.taskIDs.empty());
    store->setSelection(SidebarItem::project(project.id));
    window->askToDeleteProject(project);
    ConfirmSheet* dialog = window->projectDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Delete this project?");
    EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
              "Its tasks go back to the task list, and the folder “" +
                  project.folder.lastPathComponent() + "” stays on disk.");
    EXPECT_EQ(dialog->confirmButton()->text(), "Delete Project");
    dialog->confirmButton()->click();
    EXPECT_FALSE(window->deletingProject());
    EXPECT_FALSE(store->selection());
    EXPECT_EQ(window->detail(), window->homePage()->parentWidget());
    for (const Project& each : store->projects().projects) {
        EXPECT_NE(each.id, project.id);
    }
    const int row = rowOf(*store->task(project.taskIDs.front()));
    ASSERT_GE(row, 0);
    EXPECT_EQ(window->sidebarModel()->entry(row).kind, SidebarEntry::Kind::task);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
}

TEST_F(SidebarListFixture, RoutineDeletionNamesTheRequestAndSheetsFollowTheirRequests) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const Routine routine = store->routines().at(0);
    store->setSelection(SidebarItem::routine(routine.id()));
    window->askToDeleteRoutine(routine);
    ConfirmSheet* dialog = window->routineDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Delete this routine?");
    EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
              "Tovin stops running “" + routine.request + "”. Past tasks stay in the list.");
    dialog->cancelButton()->click();
    EXPECT_FALSE(window->deletingRoutine());
    EXPECT_EQ(store->routines().at(0), routine);
    window->askToDeleteRoutine(routine);
    window->routineDialog()->confirmButton()->click();
    EXPECT_TRUE(store->routines().empty() || store->routines().at(0).id() != routine.id());
    EXPECT_FALSE(store->selection());

    // The sheets show once the window does, one per request; closing one clears its request.
    window->showSpecialistSheet(SpecialistSheetRequest{});
    EXPECT_EQ(window->specialistSheetView(), nullptr);
    window->show();
    ASSERT_NE(window->specialistSheetView(), nullptr);
    sidebarKey(window->specialistSheetView(), Qt::Key_Escape);
    EXPECT_FALSE(window->specialistSheet());
    store->setProjectSheet(ProjectSheet{});
    ASSERT_NE(window->projectSheetView(), nullptr);
    QPointer<Sheet> first = window->projectSheetView();
    store->setProjectSheet(ProjectSheet{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(window->projectSheetView(), nullptr);
    window->projectSheetView()->reject();
    EXPECT_FALSE(store->projectSheet());
}

struct SidebarSwitchCase {
    nlohmann::json arguments;
    std::optional<std::string> nextSpecialist;  // by name
    std::optional<bool> sheetEdits;             // none: no sheet
    std::string tab;
};

class SidebarLaunchSwitchTest : public ::testing::TestWithParam<SidebarSwitchCase> {};

TEST_P(SidebarLaunchSwitchTest, SwitchesAreAppliedAsTheWiringReadsThem) {
    struct Fixture : SidebarListFixture {
        explicit Fixture(nlohmann::json arguments) : SidebarListFixture(std::move(arguments)) {}
        void TestBody() override {}
    } fixture(GetParam().arguments);
    fixture.store->setNextSpecialist(fixture.store->specialists().others()[1].id);
    MainWindow window(*fixture.store, [](const std::string&) {});
    window.applyLaunchSwitches(fixture.defaults->string("specialistSheet"),
                               fixture.defaults->string("specialist"),
                               fixture.defaults->string("computerTab"));
    const auto next = fixture.store->nextSpecialist();
    if (GetParam().nextSpecialist) {
        ASSERT_TRUE(next);
        EXPECT_EQ(fixture.store->specialists().specialist(next).name, *GetParam().nextSpecialist);
    } else if (GetParam().arguments.contains("specialist")) {
        EXPECT_FALSE(next);
    }
    EXPECT_EQ(window.specialistSheet().has_value(), GetParam().sheetEdits.has_value());
    if (GetParam().sheetEdits) {
        EXPECT_EQ(window.specialistSheet()->editing.has_value(), *GetParam().sheetEdits);
    }
    EXPECT_EQ(window.computerTab(), GetParam().tab);
}

INSTANTIATE_TEST_SUITE_P(
    Launch, SidebarLaunchSwitchTest,
    ::testing::Values(
        SidebarSwitchCase{nlohmann::json::object(), "Quill", std::nullopt, "browser"},
        SidebarSwitchCase{
            {{"specialist", "Scout"}, {"computerTab", "files"}}, "Scout", std::nullopt, "files"},
        SidebarSwitchCase{{{"specialist", "scout"}, {"computerTab", "desk"}},
                          std::nullopt,
                          std::nullopt,
                          "browser"},
        SidebarSwitchCase{{{"specialistSheet", "new"}}, "Quill", false, "browser"},
        SidebarSwitchCase{{{"specialistSheet", "edit"}}, "Quill", true, "browser"},
        SidebarSwitchCase{{{"specialistSheet", "open"}}, "Quill", std::nullopt, "browser"}),
    [](const ::testing::TestParamInfo<SidebarSwitchCase>& info) {
        return "Case" + std::to_string(info.index);
    });

// A new person's sidebar: no tasks (the list says so over itself), no specialists, no projects.
// New Specialist, New Project and the sections' "+" take the clicks the window gets where they are
// drawn, as the desktop delivers them to the widget under the pointer.
TEST(SidebarEmptyListTest, TheRowsOverTheNoTasksNoteTakeTheirClicks) {
    testing::qtTestApp();
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    MainWindow window(store, [](const std::string&) {});
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    const auto clickAt = [&](SidebarEntry::Kind kind, bool plus) {
        const std::vector<SidebarEntry>& entries = window.sidebarModel()->entries();
        for (std::size_t row = 0; row < entries.size(); ++row) {
            if (entries[row].kind != kind) {
                continue;
            }
            const QRect rect =
                window.sidebar()->visualRect(window.sidebarModel()->index(static_cast<int>(row)));
            const QPoint inList =
                plus ? SidebarDelegate::addArea(entries[row], rect).center() : rect.center();
            const QPoint inWindow = window.sidebar()->viewport()->mapTo(&window, inList);
            QWidget* under = window.childAt(inWindow);
            EXPECT_NE(under, nullptr);
            if (under != nullptr) {
                sidebarClick(under, under->mapFrom(&window, inWindow));
            }
            QApplication::processEvents();
            return true;
        }
        return false;
    };

    ASSERT_TRUE(clickAt(SidebarEntry::Kind::newProject, false));
    EXPECT_TRUE(store.projectSheet());
    store.setProjectSheet(std::nullopt);
    ASSERT_TRUE(clickAt(SidebarEntry::Kind::newSpecialist, false));
    EXPECT_TRUE(window.specialistSheet());
    if (window.specialistSheetView() != nullptr) {
        window.specialistSheetView()->reject();
        QApplication::processEvents();
    }
    // The Projects header's "+": the second header, after Specialists.
    bool clicked = false;
    const std::vector<SidebarEntry>& entries = window.sidebarModel()->entries();
    for (std::size_t row = 0; row < entries.size() && !clicked; ++row) {
        if (entries[row].kind == SidebarEntry::Kind::header && entries[row].text == "Projects") {
            const QRect rect =
                window.sidebar()->visualRect(window.sidebarModel()->index(static_cast<int>(row)));
            const QPoint inWindow = window.sidebar()->viewport()->mapTo(
                &window, SidebarDelegate::addArea(entries[row], rect).center());
            QWidget* under = window.childAt(inWindow);
            ASSERT_NE(under, nullptr);
            sidebarClick(under, under->mapFrom(&window, inWindow));
            clicked = true;
        }
    }
    ASSERT_TRUE(clicked);
    QApplication::processEvents();
    EXPECT_TRUE(store.projectSheet());
}

}  // namespace
}  // namespace tovin
