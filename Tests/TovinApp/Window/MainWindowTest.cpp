#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinUI/HelpCards/ApprovalCard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/ReplyView.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/Conversation/StepLine.h"
#include "TovinUI/Conversation/WorkingIndicator.h"
#include "TovinUI/DarkTexts.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

std::unique_ptr<PrototypeStore> windowSampleStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

TEST(MainWindowTest, SearchShowsOnlyDaySectionsAndSaysWhenNothingMatches) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    std::vector<std::string> opened;
    MainWindow window(*store, [&](const std::string& id) { opened.push_back(id); });
    EXPECT_FALSE(window.emptyState()->isVisibleTo(&window));
    window.setSearch("monitor");
    ASSERT_EQ(window.rows().size(), 1u);
    EXPECT_EQ(window.rows()[0].title, "Compare 4K monitor prices");
    EXPECT_EQ(window.sidebarModel()->entry(0).text, "Today");
    window.setSearch("zebra crossing");
    EXPECT_TRUE(window.rows().empty());
    EXPECT_TRUE(window.emptyState()->isVisibleTo(&window));
    EXPECT_TRUE(window.emptyState()->text().contains("zebra crossing"));

    // Selecting the plugins page opens its window and puts the selection back.
    store->setSelection(SidebarItem::task(store->tasks()[0].id()));
    store->setSelection(SidebarItem{SidebarItem::Kind::plugins, std::nullopt});
    EXPECT_EQ(opened, std::vector<std::string>{"plugins"});
    EXPECT_EQ(store->selection(), SidebarItem::task(store->tasks()[0].id()));
}

// A notice about the person's stores that is already there when the window is built shows inside
// the window once it shows, and opens no window of its own while the window is being built (the
// strip once showed itself before it had a parent: a stray window, titled as the app, that a
// moment later was gone).
TEST(MainWindowTest, AStoreNoticeAtStartShowsInsideTheWindowAndNowhereElse) {
    testing::qtTestApp();
    StoreNotices::reset();
    StoreNotices::post({.id = std::string(StoreNotices::preferences),
                        .text = "Tovin couldn’t read your preferences."});
    const auto store = windowSampleStore();
    // Every window shown while the main window is built.
    struct ShownWindows : QObject {
        std::vector<std::string> shown;
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(object);
            if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) {
                shown.push_back(widget->metaObject()->className() +
                                (" " + widget->objectName()).toStdString());
            }
            return false;
        }
    } windows;
    qApp->installEventFilter(&windows);
    MainWindow window(*store, [](const std::string&) {});
    qApp->removeEventFilter(&windows);
    EXPECT_EQ(windows.shown, std::vector<std::string>{});
    window.show();
    QWidget* bar = window.findChild<QWidget*>("storeNotices");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->window(), &window);
    EXPECT_TRUE(bar->isVisible());
    window.hide();
    StoreNotices::reset();
}

// The views of type T inside `root` (our views have no meta-object, so findChildren cannot tell
// them apart).
template <typename T>
std::vector<T*> viewsIn(QWidget* root) {
    std::vector<T*> found;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<T*>(child)) {
            found.push_back(view);
        }
    }
    return found;
}

// The stand-in task page shows the steps as step groups and the working line while the task
// runs; both are the same views after the page is drawn again, so what the person opened stays.
TEST(MainWindowTest, TheTaskPageKeepsItsStepGroupsAndWorkingLineAcrossRedraws) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    MainWindow window(*store, [](const std::string&) {});
    std::optional<TovinTask> running;
    std::optional<TovinTask> answered;
    std::optional<TovinTask> commands;
    for (const TaskEntry& entry : store->tasks()) {
        const TovinTask task = *store->task(entry.id());
        if (task.state == TaskState::running) {
            running = task;
        }
        for (const TaskStep& step : task.steps) {
            answered = step.question ? std::optional(task) : answered;
            commands = step.icon == "terminal" ? std::optional(task) : commands;
        }
    }
    ASSERT_TRUE(running && answered && commands);

    store->setSelection(SidebarItem::task(running->id()));
    const std::vector<StepGroup*> groups = viewsIn<StepGroup>(window.detail());
    ASSERT_FALSE(groups.empty());
    ASSERT_FALSE(groups.back()->shownLines().empty());
    EXPECT_EQ(groups.back()->shownLines().front()->titleText(), QStringLiteral("Read 2 web pages"));
    ASSERT_EQ(viewsIn<WorkingIndicator>(window.detail()).size(), 1U);
    WorkingIndicator* working = viewsIn<WorkingIndicator>(window.detail()).front();
    store->rename(running->id(), "Monitor prices");
    EXPECT_EQ(viewsIn<WorkingIndicator>(window.detail()), std::vector<WorkingIndicator*>{working});

    store->setSelection(SidebarItem::task(commands->id()));
    EXPECT_TRUE(viewsIn<WorkingIndicator>(window.detail()).empty());
    StepLine* opened = nullptr;
    for (StepLine* line : viewsIn<StepLine>(window.detail())) {
        opened = line->titleText() == QStringLiteral("Ran ls") ? line : opened;
    }
    ASSERT_NE(opened, nullptr);
    opened->toggle();
    ASSERT_TRUE(opened->isOpen());
    store->rename(commands->id(), "Scans by month");
    const std::vector<StepLine*> after = viewsIn<StepLine>(window.detail());
    EXPECT_NE(std::find(after.begin(), after.end(), opened), after.end());
    EXPECT_TRUE(opened->isOpen());

    store->setSelection(SidebarItem::task(answered->id()));
    EXPECT_TRUE(viewsIn<WorkingIndicator>(window.detail()).empty());
    const std::vector<AnsweredQuestion*> answers = viewsIn<AnsweredQuestion>(window.detail());
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers.front()->answerLabel()->text(), QStringLiteral("Near Trastevere"));
}

// An ended task the store let go of lists from its entry and is read back whole when it is
// opened: its steps, and its reply to the last word when the person copies it.
TEST(MainWindowTest, AnEndedTaskTheStoreLetGoOfShowsWholeWhenOpened) {
    testing::qtTestApp();
    std::string reply = "Saved the summary of week 12 in your task's folder.";
    while (reply.size() < 200'000) {
        reply += "\nThe three figures you asked for, shop by shop, and what changed.";
    }
    TaskStep wrote;
    wrote.id = Uuid::random();
    wrote.text = "Wrote week.md";
    wrote.status = TaskStep::Status::done;
    wrote.date = Date::now();
    TovinTask ended(Uuid::random(), "Write the weekly summary 12", "Weekly summary 12",
                    TaskState::done, reply, {wrote}, std::nullopt, {}, Date::now(), std::nullopt);
    ended.log = std::vector<LogLine>{LogLine::make(Date::now(), "wrote ~/Shared/Task/week.md")};
    int reads = 0;
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    services.readTask = [&](const Uuid& id) -> std::optional<TovinTask> {
        ++reads;
        return id == ended.id() ? std::optional(ended) : std::nullopt;
    };
    PrototypeStore store({}, {}, std::move(services));
    store.restore({ended});
    EXPECT_FALSE(store.holdsWhole(ended.id()));

    MainWindow window(store, [](const std::string&) {});
    ASSERT_EQ(window.rows().size(), 1u);
    EXPECT_EQ(window.rows()[0].title, "Weekly summary 12");
    EXPECT_EQ(window.rows()[0].state, TaskState::done);
    EXPECT_EQ(reads, 0);

    store.setSelection(SidebarItem::task(ended.id()));
    EXPECT_TRUE(store.holdsWhole(ended.id()));
    ASSERT_NE(window.taskPage(), nullptr);
    ASSERT_TRUE(window.taskPage()->task());
    EXPECT_EQ(window.taskPage()->task()->steps, ended.steps);
    EXPECT_EQ(window.taskPage()->task()->log, ended.log);
    MessageBubble* bubble = window.taskPage()->reply()->bubble();
    ASSERT_NE(bubble, nullptr);
    bubble->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), reply);
    EXPECT_EQ(store.task(ended.id()), ended);
}

TEST(MainWindowTest, AnEmptyStoreSaysSoAndTheHomePageFollowsTheChosenSpecialist) {
    testing::qtTestApp();
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore empty({}, {}, std::move(services));
    MainWindow window(empty, [](const std::string&) {});
    EXPECT_TRUE(window.emptyState()->isVisibleTo(&window));
    EXPECT_TRUE(window.emptyState()->text().startsWith("No Tasks Yet"));

    const auto store = windowSampleStore();
    MainWindow sample(*store, [](const std::string&) {});
    const Specialist scout = store->specialists().others()[0];
    store->setNextSpecialist(scout.id);
    bool found = false;
    for (QLabel* label : sample.homePage()->findChildren<QLabel*>()) {
        found = found || label->text() == "What should Scout work on?";
    }
    EXPECT_TRUE(found);
}

// A task that begins to wait for the person brings the window back in front of the agent's
// browser; one already seen waiting does not, so the person can put the window away.
TEST(MainWindowTest, AWaitingTaskBringsTheWindowForwardOnce) {
    testing::qtTestApp();
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    MainWindow window(store, [](const std::string&) {});
    window.show();
    const auto task = [](TaskState state) {
        return TovinTask(Uuid::random(), "Order the monitor", "Monitor", state, "Working", {},
                         std::nullopt, {}, Date::now(), std::nullopt);
    };
    window.showMinimized();
    store.restore({task(TaskState::running)});
    EXPECT_TRUE(window.isMinimized()) << "a running task leaves the window where it is";
    store.restore({task(TaskState::needsYou)});
    EXPECT_FALSE(window.isMinimized());

    window.showMinimized();
    store.restore({task(TaskState::done)});
    EXPECT_TRUE(window.isMinimized()) << "the task already waiting was seen";
}

// The selected row's small buttons are buttons a screen reader names, with the rows' help tips.
TEST(MainWindowTest, TheSelectedRowsButtonsHaveTitlesAndHelpTips) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    MainWindow window(*store, [](const std::string&) {});
    window.resize(900, 700);
    window.show();
    const auto shownButtons = [&] {
        std::vector<std::pair<std::string, std::string>> shown;
        for (QToolButton* button : window.sidebar()->viewport()->findChildren<QToolButton*>()) {
            if (button->isVisibleTo(&window)) {
                shown.emplace_back(button->accessibleName().toStdString(),
                                   button->toolTip().toStdString());
            }
        }
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const auto withState = [&](TaskState state) {
        const auto found = std::find_if(store->tasks().begin(), store->tasks().end(),
                                        [&](const TaskEntry& task) { return task.state == state; });
        EXPECT_NE(found, store->tasks().end());
        return *found;
    };

    const TaskEntry running = withState(TaskState::running);
    store->setPinned(running.id(), true);
    store->setSelection(SidebarItem::task(running.id()));
    EXPECT_EQ(shownButtons(), (std::vector<std::pair<std::string, std::string>>{
                                  {"Remove " + running.title, "Stop and remove"},
                                  {"Unpin " + running.title, "Unpin"}}));
    for (QToolButton* button : window.sidebar()->viewport()->findChildren<QToolButton*>()) {
        if (button->isVisibleTo(&window) && button->accessibleName().startsWith("Unpin")) {
            button->click();
            break;
        }
    }
    EXPECT_FALSE(store->isPinned(running.id()));

    const TaskEntry done = withState(TaskState::done);
    store->setSelection(SidebarItem::task(done.id()));
    EXPECT_EQ(
        shownButtons(),
        (std::vector<std::pair<std::string, std::string>>{{"Remove " + done.title, "Remove"}}));

    ASSERT_FALSE(store->routines().empty());
    const Routine routine = store->routines().front();
    store->setSelection(SidebarItem::routine(routine.id()));
    EXPECT_EQ(shownButtons(), (std::vector<std::pair<std::string, std::string>>{
                                  {"Delete " + routine.request, "Delete routine"}}));
}

// The computer panel's tab is kept with the window for the next launch.
TEST(MainWindowTest, TheComputerTabIsKeptForTheNextWindow) {
    testing::qtTestApp();
    const auto before = UserDefaults::standard();
    UserDefaults::setStandard(std::make_shared<MemoryUserDefaults>());
    const auto store = windowSampleStore();
    {
        MainWindow first(*store, [](const std::string&) {});
        EXPECT_EQ(first.computerTab(), "browser");
        first.setComputerTab("files");
        first.setComputerTab("nonsense");
        EXPECT_EQ(first.computerTab(), "files");
    }
    MainWindow next(*store, [](const std::string&) {});
    EXPECT_EQ(next.computerTab(), "files");
    // The panel, made only once it is shown, opens on the tab chosen before it was made.
    next.setComputerTab("commands");
    next.setShowsPanel(true);
    EXPECT_EQ(next.computerPanel()->tab(), *ComputerTabs::fromRaw("commands"));
    UserDefaults::setStandard(before);
}

TEST(MainWindowTest, TheAssistantWarningShowsWhileAProblemIsLeftAndSetUpOpensSettings) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    std::vector<std::string> opened;
    MainWindow window(*store, [&](const std::string& id) { opened.push_back(id); });
    HomePage& home = *window.homePage();
    EXPECT_FALSE(home.warning()->isVisibleTo(&home));

    std::optional<std::string> problem = "The local model is not downloaded yet.";
    home.setSetupProblem([&] { return problem; });
    ASSERT_TRUE(home.warning()->isVisibleTo(&home));
    const auto labels = home.warning()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == "Set up an assistant first. The local model is not downloaded yet.";
    }));
    home.warning()->findChild<QPushButton*>()->click();
    EXPECT_EQ(opened, std::vector<std::string>{"settings"});
    EXPECT_EQ(store->settingsPart(), SettingsPart::assistant);

    // Solved: the row goes at the next refresh of the settings.
    problem.reset();
    store->setSettings(store->settings());
    home.refreshWarning();
    EXPECT_FALSE(home.warning()->isVisibleTo(&home));
}

TEST(MainWindowTest, StartFirstSendsTheTrimmedRequestAndKeepsTheSpecialist) {
    const auto store = windowSampleStore();
    const Uuid scout = store->specialists().others()[0].id;
    store->setNextSpecialist(scout);
    const std::size_t before = store->tasks().size();

    HomeDraft draft{" \n ", {Url::fromFilePath("/tmp/a.pdf")}, store->projects().projects[0].id};
    EXPECT_FALSE(startFirst(*store, draft));
    EXPECT_EQ(draft.attachments.size(), 1u);
    EXPECT_TRUE(draft.project);

    draft.message = "  Pay the gas bill \n";
    EXPECT_TRUE(startFirst(*store, draft));
    ASSERT_EQ(store->tasks().size(), before + 1);
    const TovinTask made = *store->task(store->tasks().back().id());
    EXPECT_EQ(made.request, "Pay the gas bill");
    EXPECT_EQ(made.attachments, std::vector<Url>{Url::fromFilePath("/tmp/a.pdf")});
    EXPECT_EQ(store->project(made.id())->name, "Household bills");
    EXPECT_EQ(store->specialist(made.id()).id, scout);
    EXPECT_TRUE(draft.message.empty());
    EXPECT_TRUE(draft.attachments.empty());
    EXPECT_FALSE(draft.project);
    EXPECT_EQ(store->nextSpecialist(), scout);
}

TEST(MainWindowTest, TheHomeComposerWritesTheDraftAndReturnStartsTheTask) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    MainWindow window(*store, [](const std::string&) {});
    HomePage& home = *window.homePage();
    Composer& composer = *home.composer();
    EXPECT_FALSE(composer.compact()) << "the home composer attaches files";
    EXPECT_EQ(composer.field()->placeholderText(), "Message Tovin");

    const Url bill = Url::fromFilePath("/srv/bill.pdf");
    home.attach({bill, Url::fromFilePath("/srv/notes.txt")});
    home.attach({bill});
    EXPECT_EQ(home.chips()->items().size(), 2u);
    home.chips()->remove(Url::fromFilePath("/srv/notes.txt"));

    const std::size_t before = store->tasks().size();
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(composer.field(), &ret);
    EXPECT_EQ(store->tasks().size(), before) << "nothing to send";

    composer.field()->insertPlainText(QStringLiteral("  Pay the gas bill  "));
    QApplication::sendEvent(composer.field(), &ret);
    ASSERT_EQ(store->tasks().size(), before + 1);
    EXPECT_EQ(store->tasks().back().request, "Pay the gas bill");
    EXPECT_EQ(store->task(store->tasks().back().id())->attachments, std::vector<Url>{bill});
    EXPECT_EQ(composer.text(), "");
    EXPECT_TRUE(home.chips()->items().empty());
}

// On sample data an answer changes the task at once: the page is drawn again from inside the
// card's own button, and the answered card goes.
TEST(MainWindowTest, AnsweringFromTheHelpCardRedrawsThePageSafely) {
    testing::qtTestApp();
    const auto store = windowSampleStore();
    MainWindow window(*store, [](const std::string&) {});
    std::optional<Uuid> asking;
    for (const TaskEntry& entry : store->tasks()) {
        const TovinTask* task = store->storedTask(entry.id());
        if (task->help && task->help->as<HelpRequest::ApprovalNeeded>() != nullptr) {
            asking = entry.id();
        }
    }
    ASSERT_TRUE(asking);
    const Uuid id = *asking;
    store->setSelection(SidebarItem::task(id));
    ASSERT_NE(window.taskPage(), nullptr);
    auto* card = dynamic_cast<ApprovalCard*>(window.taskPage()->helpView());
    ASSERT_NE(card, nullptr);
    card->approveButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const TovinTask* after = store->storedTask(id);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->help.has_value());
    EXPECT_EQ(window.taskPage()->helpView(), nullptr);
}

// In the dark appearance, chosen after the window was made as before, the sidebar and its foot
// ("Plugins", "Settings"), the home page and a task's page draw their texts and symbols light. The
// person's own bubbles keep their light fill, and their dark text with it.
TEST(MainWindowTest, TheDarkAppearanceDrawsTheWindowLightOnDark) {
    testing::qtTestApp();
    // Views earlier tests let go of go first: they follow the appearance until they are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const bool darkFirst : {true, false}) {
        const auto appearance = testing::useFixedAppearance(Appearance{darkFirst, false, false});
        const auto store = windowSampleStore();
        MainWindow window(*store, [](const std::string&) {});
        window.resize(1200, 760);
        window.show();
        appearance->set(Appearance{true, false, false});
        QApplication::processEvents();
        const auto personBubbles = [&] {
            std::vector<QWidget*> bubbles;
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                const auto* bubble = dynamic_cast<MessageBubble*>(widget);
                if (bubble != nullptr && bubble->sender() == MessageBubble::Sender::person) {
                    bubbles.push_back(widget);
                }
            }
            return bubbles;
        };
        EXPECT_EQ(testing::darkTexts(&window), std::vector<std::string>{})
            << "home" << (darkFirst ? "" : ", made light");
        store->setSelection(SidebarItem::task(store->tasks().front().id()));
        QApplication::processEvents();
        EXPECT_EQ(testing::darkTexts(&window, personBubbles()), std::vector<std::string>{})
            << "a task" << (darkFirst ? "" : ", made light");
    }
    testing::useFixedAppearance();
}

}  // namespace
}  // namespace tovin
