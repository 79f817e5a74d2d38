// The computer panel as the main window holds it, offscreen, over a fake back end.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>

#include "PanelFixture.h"
#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Activity/ActivityLog.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/ComputerParts/ActivityList.h"
#include "TovinUI/ComputerParts/ComputerStateBadge.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/LiveScreen.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::panelStep;
using test::panelTask;

struct Panel : test::PanelFixture {
    explicit Panel(std::vector<TovinTask> tasks, bool withBackend = true)
        : PanelFixture(std::move(tasks), withBackend) {
        const fs::path home = std::getenv("HOME");
        trajectories = home / "Trajectories";
        taskFolders = home / "Tasks";
        ComputerPanel::Services services;
        services.defaults = defaults;
        services.personChrome = [this] { return chrome; };
        services.trajectories = trajectories;
        services.tasks = taskFolders;
        services.screenWorker = worker();
        services.dates = text::DateText("en_US", "UTC");
        panel = std::make_unique<ComputerPanel>(*store, std::move(services));
        panel->onTabChanged = [this](ComputerTab tab) { told.push_back(tab); };
        panel->resize(380, 700);
        panel->show();
    }
    ~Panel() { fs::remove_all(trajectories), fs::remove_all(taskFolders); }
    void show(const std::optional<Uuid>& id) {
        panel->setTask(id ? store->task(*id) : std::nullopt);
        settle();
    }
    // Lets the file reads land.
    void settle() {
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    QString text(const char* name) const {
        auto* label = panel->content()->findChild<QLabel*>(name);
        return label != nullptr ? label->text() : QString();
    }

    bool chrome = false;
    fs::path trajectories;
    fs::path taskFolders;
    std::vector<ComputerTab> told;
    std::unique_ptr<ComputerPanel> panel;
};

TEST(ComputerPanelTest, BadgeTabsAndTheSwitchToTheScreen) {
    TovinTask task = panelTask(TaskState::running, {panelStep("Read the notes")});
    Panel fixture({task});
    fixture.show(std::nullopt);
    EXPECT_EQ(fixture.panel->badge()->textLabel()->text(), "Idle");
    EXPECT_EQ(fixture.panel->tabRow()->accessibleName(), "View");
    EXPECT_EQ(fixture.panel->tabButton(ComputerTab::browser)->text(), "Screen");
    EXPECT_FALSE(fixture.panel->screenFrame()->isActive());

    // Running without a screen: not active, the tab stays.
    fixture.panel->setTab(ComputerTab::commands);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->badge()->textLabel()->text(), "Running");
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::commands);

    // Active → Screen; another tab is kept while active; inactive → kept; active again → Screen.
    task.steps.push_back(panelStep("voltia.example", "safari"));
    task.state = TaskState::needsYou;
    fixture.store->receive(task);
    fixture.main->advance(PrototypeStore::gatherFor);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::browser);
    EXPECT_EQ(fixture.told, std::vector<ComputerTab>{ComputerTab::browser});
    EXPECT_EQ(fixture.panel->badge()->textLabel()->text(), "Needs you");
    fixture.panel->tabButton(ComputerTab::activity)->click();
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::activity);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::activity);
    task.state = TaskState::done;
    fixture.store->receive(task);
    fixture.main->advance(PrototypeStore::gatherFor);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::activity);
    task.state = TaskState::running;
    fixture.store->receive(task);
    fixture.main->advance(PrototypeStore::gatherFor);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->tab(), ComputerTab::browser);
}

TEST(ComputerPanelTest, TheScreenTabTakesOverAndHandsBack) {
    const TovinTask task = panelTask(TaskState::needsYou, {panelStep("voltia.example", "safari")});
    Panel fixture({task});
    fixture.show(task.id());
    ASSERT_TRUE(fixture.panel->screenFrame()->isActive());
    ASSERT_NE(fixture.panel->taskScreen(), nullptr);
    EXPECT_NE(fixture.panel->taskScreen()->live(), nullptr);
    EXPECT_EQ(fixture.text("statusLine"), "Working");
    EXPECT_EQ(fixture.panel->captionLabel()->text(),
              "Tovin’s browser profile and files stay between tasks.");
    ASSERT_NE(fixture.panel->screenButton(), nullptr);
    EXPECT_EQ(fixture.panel->screenButton()->text(), "Take Over");
    fixture.panel->screenButton()->click();
    EXPECT_EQ(fixture.store->takenOver().count(task.id()), 1u);
    ASSERT_NE(fixture.panel->screenButton(), nullptr);
    EXPECT_EQ(fixture.panel->screenButton()->text(), "Hand Back");
    fixture.panel->screenButton()->click();
    EXPECT_EQ(fixture.panel->screenButton()->text(), "Take Over");
    fixture.store->settleRequests();
    EXPECT_EQ(fixture.backend->calls("takeOver").size(), 1u);
    EXPECT_EQ(fixture.backend->calls("handBack").size(), 1u);

    fixture.chrome = true;
    fixture.show(std::nullopt);
    EXPECT_FALSE(fixture.panel->screenFrame()->isActive());
    EXPECT_EQ(fixture.panel->captionLabel()->text(), "Tovin works in its own tabs in your Chrome.");
    EXPECT_EQ(fixture.panel->screenButton(), nullptr);
}

TEST(ComputerPanelTest, CommandsOrTheirEmptyStateWithSettingsOnlyWhileOff) {
    TaskStep ran = panelStep("Ran ls", "terminal");
    ran.detail = "$ ls\na.txt";
    const TovinTask with = panelTask(TaskState::running, {ran});
    const TovinTask without = panelTask(TaskState::running);
    Panel fixture({with, without});
    fixture.panel->setTab(ComputerTab::commands);
    fixture.show(with.id());
    EXPECT_EQ(fixture.panel->content()->findChildren<QWidget*>("openSettings").size(), 0);
    EXPECT_TRUE(fixture.text("commandsHint").isEmpty());

    fixture.show(without.id());
    EXPECT_EQ(fixture.text("commandsHint"),
              "Commands Tovin runs for this task show here, with what they printed.");
    EXPECT_EQ(fixture.panel->content()->findChild<QPushButton*>("openSettings"), nullptr);
    TovinSettings settings = fixture.store->settings();
    settings.assistant.commands = false;
    fixture.store->setSettings(settings);
    EXPECT_EQ(fixture.text("commandsHint"),
              "Commands are off. Tovin can run them in a safe space when you turn them on.");
    auto* open = fixture.panel->content()->findChild<QPushButton*>("openSettings");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(fixture.store->settingsPart(), SettingsPart::assistant);
}

TEST(ComputerPanelTest, ActivityReadsTheAuditOffTheMainThreadForTheTaskShown) {
    TovinTask task = panelTask(TaskState::running, {panelStep("Opened the site")});
    const TovinTask other = panelTask(TaskState::done, {panelStep("Looked it up")});
    Panel fixture({task, other});
    {
        ActivityLog log(task.id(), fixture.trajectories);
        for (int i = 0; i < 100; ++i) {
            log.add({Date(800'000'000 + i), ActivityEntry::Actor::assistant, "click",
                     std::to_string(i), "ok"});
        }
    }
    fixture.panel->setTab(ComputerTab::activity);
    fixture.show(task.id());
    ASSERT_EQ(fixture.panel->logged().size(), 80u);
    EXPECT_TRUE(fixture.panel->logged().front().text.ends_with("clicked “20”"));
    EXPECT_EQ(fixture.panel->activityList()->entries(), fixture.panel->logged());
    EXPECT_EQ(fixture.panel->sectionTitles(),
              (std::vector<std::string>{"Progress", "Activity", "This computer"}));

    // Without an audit the steps stand in; with no task nothing is listed.
    fixture.show(other.id());
    EXPECT_TRUE(fixture.panel->logged().empty());
    ASSERT_EQ(fixture.panel->activityList()->entries().size(), 1u);
    EXPECT_EQ(fixture.panel->activityList()->entries()[0].text, "Looked it up");
    fixture.show(std::nullopt);
    EXPECT_TRUE(fixture.panel->activityList()->entries().empty());
    EXPECT_EQ(fixture.panel->sectionTitles(),
              (std::vector<std::string>{"Activity", "This computer"}));

    // A read that lands after the task changed is dropped.
    fixture.panel->setTask(fixture.store->task(task.id()));
    fixture.panel->setTask(fixture.store->task(other.id()));
    fixture.settle();
    EXPECT_TRUE(fixture.panel->logged().empty());
}

TEST(ComputerPanelTest, DetailsFollowTheSwitchAndCopyTheWholeLog) {
    TovinTask task = panelTask(TaskState::done, {panelStep("Read")});
    std::vector<LogLine> log;
    for (int i = 1; i <= 120; ++i) {
        log.push_back({Uuid::random(), Date(800'000'000 + i), "line " + std::to_string(i)});
    }
    task.log = log;
    task.usage = TaskUsage("Claude", false);
    Panel fixture({task});
    fixture.panel->setTab(ComputerTab::activity);
    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->sectionTitles(),
              (std::vector<std::string>{"Progress", "Activity", "Assistant", "This computer"}));
    fixture.defaults->set("tovin.showDetails", true);
    fixture.settle();
    EXPECT_EQ(fixture.panel->sectionTitles().back(), "Details");
    auto* copy = fixture.panel->content()->findChild<QPushButton*>("copyAll");
    ASSERT_NE(copy, nullptr);
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied.count('\n'), 119);
    EXPECT_TRUE(copied.endsWith("  line 120"));
    EXPECT_EQ(fixture.panel->content()->findChild<QLabel*>("usageRead")->text(), "0");
}

TEST(ComputerPanelTest, FilesShowFoldersTheOwnFolderAndResults) {
    TovinTask task =
        panelTask(TaskState::done, {panelStep("Using the skill “Invoices”", "wand.and.stars")});
    Panel fixture({task});
    fixture.panel->setTab(ComputerTab::files);
    fixture.show(std::nullopt);
    EXPECT_EQ(fixture.panel->sectionTitles(), std::vector<std::string>{"Context"});
    EXPECT_FALSE(fixture.text("noFolder").isEmpty());

    fixture.show(task.id());
    EXPECT_EQ(fixture.panel->ownFolder(), std::nullopt);
    EXPECT_FALSE(fixture.text("noFolder").isEmpty());

    // The own folder shows once it exists, read again with the next step.
    fs::create_directories(PersonFiles::taskFolderPath(fixture.taskFolders, task.id()));
    task.steps.push_back(panelStep("Wrote the summary", "doc.badge.plus"));
    const fs::path home = std::getenv("HOME");
    task.results.push_back({Uuid::random(), TaskResult::Kind::file, "Summary",
                            Url::fromFilePath((home / "summary.md").string())});
    task.results.push_back(
        {Uuid::random(), TaskResult::Kind::link, "The bill", Url::parse("https://voltia.example")});
    fixture.store->receive(task);
    fixture.main->advance(PrototypeStore::gatherFor);
    fixture.show(task.id());
    ASSERT_TRUE(fixture.panel->ownFolder());
    EXPECT_TRUE(fixture.text("noFolder").isEmpty());
    EXPECT_EQ(fixture.panel->sectionTitles(), (std::vector<std::string>{"Context", "Files"}));
    EXPECT_NE(fixture.panel->treeOf(*fixture.panel->ownFolder()), nullptr);
    EXPECT_EQ(fixture.panel->content()->findChildren<QPushButton*>("resultLink").size(), 1);
}

// A result's address leaves only through the app's opener, which takes web and mail addresses
// only: a script address on a result row is refused, never handed to the desktop.
TEST(ComputerPanelTest, AResultRowOpensOnlyWhatTheOpenerAllows) {
    TovinTask task = panelTask(TaskState::done);
    task.results.push_back(
        {Uuid::random(), TaskResult::Kind::link, "Run me", Url::parse("javascript:alert(1)")});
    task.results.push_back({Uuid::random(), TaskResult::Kind::note, "A note", std::nullopt});
    Panel fixture({task});
    std::vector<std::string> refused;
    ExternalOpen::setRefusalHook(
        [&](std::string_view asked, std::string_view) { refused.emplace_back(asked); });
    fixture.panel->setTab(ComputerTab::files);
    fixture.show(task.id());
    const QList<QPushButton*> rows =
        fixture.panel->content()->findChildren<QPushButton*>("resultLink");
    ASSERT_EQ(rows.size(), 2);
    for (QPushButton* row : rows) {
        row->click();
    }
    EXPECT_EQ(refused, std::vector<std::string>{"javascript:alert(1)"});
    ExternalOpen::setRefusalHook({});
}

}  // namespace
}  // namespace tovin
