#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <set>

#include "TovinMac/App/SampleLaunch.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinMac/Window/MainWindow.h"
#include "TovinMac/Window/SidebarModel.h"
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
    const TovinTask& taskIn(TaskState state) const {
        for (const TovinTask& task : store->tasks()) {
            if (task.state == state) {
                return task;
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
    for (const TovinTask& task : std::vector<TovinTask>(store->tasks())) {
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

TEST_F(SidebarListFixture, RowMenusFollowTheTaskAndItsProject) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const Project bills = store->projects().projects.at(0);
    const TovinTask running = taskIn(TaskState::running);
    const TovinTask done = taskIn(TaskState::done);

    std::unique_ptr<QMenu> menu(window->rowMenu(running));
    EXPECT_EQ(sidebarMenuTexts(*menu),
              (std::vector<std::string>{"Stop", "-", "Rename", "Move to Project", "-", "Pin", "-",
                                        "Delete…"}));
    QMenu* move = sidebarMenuAction(*menu, "Move to Project")->menu();
    EXPECT_EQ(sidebarMenuTexts(*move), (std::vector<std::string>{bills.name, "-", "New Project…"}));

    // Moving it into the project: the project leaves its submenu and removal is offered.
    sidebarMenuAction(*move, QString::fromStdString(bills.name))->trigger();
    EXPECT_EQ(store->project(running.id())->id, bills.id);
    menu.reset(window->rowMenu(running));
    EXPECT_EQ(sidebarMenuTexts(*sidebarMenuAction(*menu, "Move to Project")->menu()),
              std::vector<std::string>{"New Project…"});
    sidebarMenuAction(*menu, "Remove from Project")->trigger();
    EXPECT_FALSE(store->project(running.id()));

    // A finished task can run again and be archived; an archived one only unarchived.
    menu.reset(window->rowMenu(done));
    EXPECT_EQ(sidebarMenuTexts(*menu).front(), "Run Again");
    EXPECT_EQ(sidebarMenuTexts(*sidebarMenuAction(*menu, "Repeat")->menu()),
              (std::vector<std::string>{"Every day", "Every week", "Every month"}));
    sidebarMenuAction(*menu, "Every week")->trigger();
    EXPECT_EQ(store->routines().back().request, done.request);
    EXPECT_EQ(store->selection(), SidebarItem::routine(store->routines().back().id()));
    sidebarMenuAction(*menu, "Archive")->trigger();
    EXPECT_TRUE(store->isArchived(done.id()));
    menu.reset(window->rowMenu(running));
    EXPECT_EQ(sidebarMenuAction(*menu, "Archive"), nullptr);
    store->setArchived(running.id(), true);
    menu.reset(window->rowMenu(running));
    EXPECT_NE(sidebarMenuAction(*menu, "Unarchive"), nullptr);
}

TEST_F(SidebarListFixture, ProjectSpecialistAndRoutineMenusActOnTheStore) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    const Project bills = store->projects().projects.at(0);
    std::unique_ptr<QMenu> menu(window->projectMenu(bills));
    EXPECT_EQ(sidebarMenuTexts(*menu),
              (std::vector<std::string>{"Open Project", "Rename…", "Show in Folder",
                                        "Change Folder…", "-", "Delete Project…"}));
    sidebarMenuAction(*menu, "Open Project")->trigger();
    EXPECT_EQ(store->selection(), SidebarItem::project(bills.id));

    const Specialist scout = store->specialists().others().at(0);
    menu.reset(window->specialistMenu(scout));
    EXPECT_EQ(sidebarMenuTexts(*menu),
              (std::vector<std::string>{"New Task with Scout", "Edit…", "-", "Delete Specialist"}));
    sidebarMenuAction(*menu, "New Task with Scout")->trigger();
    EXPECT_FALSE(store->selection());
    EXPECT_EQ(store->nextSpecialist(), scout.id);
    sidebarMenuAction(*menu, "Edit…")->trigger();
    ASSERT_TRUE(window->specialistSheet());
    EXPECT_EQ(window->specialistSheet()->editing, scout);
    sidebarMenuAction(*menu, "Delete Specialist")->trigger();
    EXPECT_FALSE(store->nextSpecialist());
    EXPECT_EQ(store->specialists().others().size(), 1u);

    const Routine routine = store->routines().at(0);
    const auto running = [&] {
        return std::count_if(
            store->tasks().begin(), store->tasks().end(),
            [&](const TovinTask& task) { return task.request == routine.request; });
    };
    const auto before = running();
    menu.reset(window->routineMenu(routine));
    EXPECT_EQ(sidebarMenuTexts(*menu),
              (std::vector<std::string>{"Edit", "Run Now", "-", "Delete Routine…"}));
    sidebarMenuAction(*menu, "Run Now")->trigger();
    EXPECT_EQ(running(), before + 1);
    EXPECT_EQ(store->routines().at(0), routine);
}

TEST_F(SidebarListFixture, RenamingStoresWhatIsSubmittedAndEscapeKeepsTheTitle) {
    window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    window->resize(900, 700);
    window->show();
    const TovinTask task = taskIn(TaskState::done);
    std::unique_ptr<QMenu> menu(window->rowMenu(task));
    sidebarMenuAction(*menu, "Rename")->trigger();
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
    QMessageBox* dialog = window->deleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text().toStdString(), "Delete “" + running.title + "”?");
    std::set<std::string> buttons;
    QPushButton* keep = nullptr;
    for (QAbstractButton* button : dialog->buttons()) {
        buttons.insert(button->text().toStdString());
        if (button->text() == "Keep") {
            keep = qobject_cast<QPushButton*>(button);
        }
    }
    EXPECT_EQ(buttons, (std::set<std::string>{"Stop and Delete", "Keep"}));
    keep->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(store->task(running.id()));
    EXPECT_FALSE(window->deletingTask());

    const TovinTask done = taskIn(TaskState::done);
    window->askToDelete(done);
    for (QAbstractButton* button : window->deleteDialog()->buttons()) {
        if (button->text() == "Delete Task") {
            button->click();
        }
    }
    EXPECT_FALSE(store->task(done.id()));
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

}  // namespace
}  // namespace tovin
