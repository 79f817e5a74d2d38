// The computer panel's rules over task snapshots, without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PanelFixture.h"
#include "TovinApp/ComputerPanel/ComputerPanelModel.h"
#include "TovinApp/ComputerPanel/StepSummary.h"
#include "TovinComputer/Files/PersonFiles.h"

namespace tovin {
namespace {

namespace Model = ComputerPanelModel;
using Status = TaskStep::Status;
using test::panelStep;
using test::panelTask;

TEST(ComputerTabTest, OnlyTheFourRawValuesReadBack) {
    for (const ComputerTab tab : ComputerTabs::all) {
        EXPECT_EQ(ComputerTabs::fromRaw(ComputerTabs::rawValue(tab)), tab);
    }
    EXPECT_EQ(ComputerTabs::title(ComputerTab::browser), "Screen");
    for (const char* raw : {"Browser", "Screen", "screen", "", "activity "}) {
        EXPECT_EQ(ComputerTabs::fromRaw(raw), std::nullopt) << raw;
    }
}

TEST(ComputerPanelModelTest, BadgeActiveAndFiles) {
    struct Case {
        TaskState state;
        bool browsed;
        std::string badge;
        bool active;
    };
    const std::vector<Case> cases = {
        {TaskState::needsYou, true, "Needs you", true}, {TaskState::running, true, "Running", true},
        {TaskState::running, false, "Running", false},  {TaskState::waiting, true, "Idle", false},
        {TaskState::done, true, "Done", false},         {TaskState::failed, true, "Idle", false},
        {TaskState::stopped, true, "Idle", false},
    };
    for (const Case& c : cases) {
        std::vector<TaskStep> steps{panelStep("Read the page")};
        if (c.browsed) {
            steps.push_back(panelStep("voltia.example", "safari"));
        }
        const TovinTask task = panelTask(c.state, steps);
        EXPECT_EQ(Model::state(task).text, c.badge);
        EXPECT_EQ(Model::isActive(task), c.active) << c.badge;
    }
    EXPECT_EQ(Model::state(std::nullopt).text, "Idle");
    EXPECT_EQ(Model::state(std::nullopt).tint, Palette::idle());
    EXPECT_FALSE(Model::isActive(std::nullopt));

    TovinTask task = panelTask(TaskState::done);
    EXPECT_FALSE(Model::hasFiles(task));
    task.attachments.push_back(Url::fromFilePath("/tmp/a.pdf"));
    EXPECT_TRUE(Model::hasFiles(task));
    EXPECT_FALSE(Model::hasFiles(std::nullopt));
}

TEST(ComputerPanelModelTest, TheScreenTabComesForwardEachTimeThePanelTurnsActive) {
    Model::TabFollow follow;
    EXPECT_EQ(follow.observe(true), ComputerTab::browser);  // active when first shown
    EXPECT_EQ(follow.observe(true), std::nullopt);          // the person's other tab is kept
    EXPECT_EQ(follow.observe(false), std::nullopt);
    EXPECT_EQ(follow.observe(true), ComputerTab::browser);
    Model::TabFollow idle;
    EXPECT_EQ(idle.observe(false), std::nullopt);
}

TEST(ComputerPanelModelTest, ScreenCaptionAndButtonFollowTheLatestScreenWork) {
    const TovinTask browsing = panelTask(
        TaskState::needsYou, {panelStep("App", "macwindow"), panelStep("Site", "safari")});
    EXPECT_FALSE(Model::inApp(browsing));
    EXPECT_EQ(Model::screenButton(browsing, {}), Model::ScreenButton::takeOver);
    EXPECT_EQ(Model::screenButton(browsing, {browsing.id()}), Model::ScreenButton::handBack);
    EXPECT_EQ(Model::caption(browsing, false),
              "Tovin’s browser profile and files stay between tasks.");
    EXPECT_EQ(Model::caption(browsing, true), "Tovin works in its own tabs in your Chrome.");

    TovinTask app =
        panelTask(TaskState::running, {panelStep("Site", "safari"), panelStep("Text"),
                                       panelStep("Numbers", "macwindow"), panelStep("No icon")});
    EXPECT_TRUE(Model::inApp(app));
    EXPECT_EQ(Model::screenButton(app, {}), Model::ScreenButton::none);
    EXPECT_EQ(Model::caption(app, true), "Tovin works in the app’s window in the background.");
    app.state = TaskState::done;  // the caption stays for a finished task
    EXPECT_EQ(Model::caption(app, false), "Tovin works in the app’s window in the background.");

    TovinTask stopped = browsing;
    stopped.state = TaskState::stopped;
    EXPECT_EQ(Model::screenButton(stopped, {stopped.id()}), Model::ScreenButton::none);
    EXPECT_EQ(Model::screenButton(std::nullopt, {}), Model::ScreenButton::none);
}

TEST(ComputerPanelModelTest, CommandRunsFromTerminalSteps) {
    auto command = [](std::string detail, Status status = Status::done) {
        TaskStep step = panelStep("Ran a command", "terminal", status);
        step.detail = std::move(detail);
        return step;
    };
    TaskStep noDetail = panelStep("Ran a command", "terminal");
    TaskStep other = panelStep("Read", "doc.text");
    other.detail = "$ ls\nx";
    const TovinTask task =
        panelTask(TaskState::running,
                  {command("Ran ls\n$ ls -l\n(no output)"),
                   command("Ran\n$ echo a\n$ echo b\nb\n\n  \n"), command("just text\nmore"),
                   noDetail, other, command("$ make\nerror: missing\n", Status::failed),
                   command("$ sleep 9", Status::active)});
    const std::vector<Model::CommandRun> runs = Model::commandSteps(task);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].command, "ls -l");
    EXPECT_EQ(runs[0].output, "");
    EXPECT_EQ(runs[0].id, task.steps[0].id);
    EXPECT_EQ(runs[1].command, "echo a");
    EXPECT_EQ(runs[1].output, "$ echo b\nb");
    EXPECT_EQ(runs[2].command, "make");
    EXPECT_EQ(runs[2].output, "error: missing");
    EXPECT_TRUE(runs[2].failed);
    EXPECT_FALSE(runs[3].failed);
    EXPECT_TRUE(Model::commandSteps(std::nullopt).empty());
}

TEST(ComputerPanelModelTest, AuditRowsReadAsSentences) {
    struct Case {
        ActivityEntry entry;
        std::string text;
        std::string symbol;
    };
    using Actor = ActivityEntry::Actor;
    const Date at(800'000'000);
    const std::vector<Case> cases = {
        {{at, Actor::person, "take over", std::nullopt, "ok"},
         "You took over",
         "hand.point.up.left"},
        {{at, Actor::assistant, "browse open", "Bills", "ok", "voltia.example"},
         "Ada opened “Bills” · voltia.example",
         "checkmark.circle"},
        {{at, Actor::assistant, "click", "Pay", "blocked"},
         "Ada clicked “Pay”",
         "exclamationmark.circle"},
        {{at, Actor::assistant, "download", std::nullopt, "failed"},
         "Ada downloaded",
         "exclamationmark.circle"},
        {{at, Actor::assistant, "type", std::nullopt, "declined"}, "Ada typed in", "xmark.circle"},
        {{at, Actor::person, "hand back", std::nullopt, "stopped"},
         "You handed back",
         "xmark.circle"},
        {{at, Actor::assistant, "juggle", std::nullopt, "ok"}, "Ada juggle", "checkmark.circle"},
        {{at, Actor::assistant, "look_at_app", "mac-apps", "ok"},
         "Ada look_at_app “Desktop Apps”",
         "checkmark.circle"},
    };
    for (const Case& c : cases) {
        const ActivityRow row = Model::row(c.entry, "Ada");
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.symbol, c.symbol) << c.text;
        EXPECT_EQ(row.date, at);
    }

    std::vector<ActivityEntry> hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back(
            {Date(800'000'000 + i), Actor::assistant, "click", std::to_string(i), "ok"});
    }
    const std::vector<ActivityRow> rows = Model::rows(hundred, "Ada");
    ASSERT_EQ(rows.size(), 80u);
    EXPECT_EQ(rows.front().text, "Ada clicked “20”");
    EXPECT_EQ(rows.back().text, "Ada clicked “99”");
}

TEST(ComputerPanelModelTest, WithoutAnAuditTheLastFiftyAssistantStepsStandIn) {
    std::vector<TaskStep> steps;
    for (int i = 0; i < 70; ++i) {
        steps.push_back(panelStep("Step " + std::to_string(i),
                                  i == 69 ? std::optional<std::string>("safari") : std::nullopt));
    }
    steps.push_back(panelStep("Thanks", std::nullopt, Status::done, TaskStep::Sender::person));
    const TovinTask task = panelTask(TaskState::running, steps);
    const std::vector<ActivityRow> rows = Model::activityEntries({}, task);
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows.front().text, "Step 20");
    EXPECT_EQ(rows.front().symbol, "checkmark.circle");
    EXPECT_EQ(rows.back().symbol, "safari");
    EXPECT_EQ(rows.back().id(), steps[69].id);
    const std::vector<ActivityRow> logged{ActivityRow(Date(1), "Ada clicked", "checkmark.circle")};
    EXPECT_EQ(Model::activityEntries(logged, task), logged);

    EXPECT_TRUE(Model::hasProgress(task));
    EXPECT_FALSE(Model::hasProgress(panelTask(TaskState::running)));
    EXPECT_FALSE(Model::hasProgress(std::nullopt));
    EXPECT_EQ(Model::readKey(task), task.id().string() + "-71");
    EXPECT_EQ(Model::readKey(std::nullopt), "-0");
}

TEST(StepSummaryTest, CountsFinishedWorkByKindThenFailures) {
    using Line = StepSummary::Line;
    auto step = [](const char* icon, Status status = Status::done) {
        return panelStep("x", icon ? std::optional<std::string>(icon) : std::nullopt, status);
    };
    struct Case {
        std::vector<TaskStep> steps;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{step("doc.text"), step("doc.text"), step("doc.text"), step("doc.text", Status::failed)},
         {{"Read 3 files", "doc.text"}, {"1 step didn’t work", "exclamationmark.circle"}}},
        {{step("trash")}, {{"Changed 1 file", "folder"}}},
        {{step("tablecells"), step("doc.badge.plus")}, {{"Made 2 files", "doc.badge.plus"}}},
        {{step("terminal", Status::active)}, {}},
        {{step("terminal")}, {{"Ran 1 command", "terminal"}}},
        {{step(nullptr, Status::failed), step(nullptr, Status::failed)},
         {{"2 steps didn’t work", "exclamationmark.circle"}}},
        {{step("safari"), step("cursorarrow.click"), step("arrow.down.circle"), step("terminal"),
          step("wand.and.stars"), step("magnifyingglass", Status::pending)},
         {{"Ran 1 command", "terminal"}, {"3 steps in the browser", "safari"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(StepSummary::lines(cases[i].steps), cases[i].lines) << "case " << i;
    }
}

TEST(ComputerPanelModelTest, FoldersSkillsAndTheOwnFolder) {
    const Url mine = Url::fromFilePath("/home/ada/Taxes");
    const Url projectFolder = Url::fromFilePath("/home/ada/Projects/House");
    Project project;
    project.folder = projectFolder;
    TovinTask task = panelTask(TaskState::done);
    EXPECT_TRUE(Model::folders(task, std::nullopt).empty());
    EXPECT_EQ(Model::folders(task, project), std::vector<Url>{projectFolder});
    EXPECT_TRUE(Model::startsOpen(projectFolder, task, {projectFolder}));
    task.folder = mine;
    EXPECT_EQ(Model::folders(task, project), (std::vector<Url>{mine, projectFolder}));
    EXPECT_FALSE(Model::startsOpen(projectFolder, task, {mine, projectFolder}));
    EXPECT_TRUE(Model::startsOpen(mine, task, {mine, projectFolder}));
    project.folder = mine;
    EXPECT_EQ(Model::folders(task, project), std::vector<Url>{mine});
    EXPECT_TRUE(Model::folders(std::nullopt, project).empty());

    task.steps = {panelStep("Using the skill “Invoices”", "wand.and.stars"),
                  panelStep("Using the skill “Invoices”", "wand.and.stars"),
                  panelStep("Tidy ”up”", "wand.and.stars"), panelStep("Using the skill “No”")};
    EXPECT_EQ(Model::skillsUsed(task),
              (std::vector<std::string>{"Invoices", "Invoices", "Tidy up"}));
    EXPECT_TRUE(Model::skillsUsed(std::nullopt).empty());

    namespace fs = std::filesystem;
    const fs::path tasks = fs::path(std::getenv("HOME")) / "Tasks";
    EXPECT_EQ(Model::ownFolder(task.id(), tasks), std::nullopt);
    EXPECT_FALSE(fs::exists(tasks));  // looking makes nothing
    fs::create_directories(PersonFiles::taskFolderPath(tasks, task.id()));
    const std::optional<Url> own = Model::ownFolder(task.id(), tasks);
    ASSERT_TRUE(own);
    EXPECT_EQ(fs::path(own->filePath()), tasks / task.id().string().substr(0, 8) / "Task");
    EXPECT_EQ(Model::ownFolder(std::nullopt, tasks), std::nullopt);
}

TEST(ComputerPanelModelTest, AssistantUseAndDetails) {
    EXPECT_EQ(Model::seconds(59.4), "59 s");
    EXPECT_EQ(Model::seconds(59.6), "60 s");
    EXPECT_EQ(Model::seconds(60), "1 min 0 s");
    EXPECT_EQ(Model::seconds(125.9), "2 min 5 s");

    TaskUsage usage("Claude", false);
    usage.read = 5000;
    usage.reused = 1200;
    usage.wrote = 300;
    auto value = [](const std::vector<Model::UsageRow>& rows, const std::string& title) {
        for (const Model::UsageRow& row : rows) {
            if (row.title == title) {
                return row.value;
            }
        }
        return std::string("(none)");
    };
    std::vector<Model::UsageRow> rows = Model::usageRows(usage, "en_US");
    EXPECT_EQ(value(rows, "Where"), "Online");
    EXPECT_EQ(value(rows, "Replies"), "0 · 0 s");
    EXPECT_EQ(value(rows, "Read"), "5,000 (1,200 kept from before)");
    EXPECT_EQ(value(rows, "Cost"), "Not reported");
    EXPECT_EQ(value(rows, "Speed"), "(none)");
    usage.cost = 0.01234;
    usage.reused = 0;
    rows = Model::usageRows(usage, "en_US");
    EXPECT_EQ(value(rows, "Cost"), "$0.0123");
    EXPECT_EQ(value(rows, "Read"), "5,000");
    usage.onThisComputer = true;
    ReplyUsage last;
    last.wrote = 100;
    last.seconds = 2;
    usage.last = last;
    rows = Model::usageRows(usage, "en_US");
    EXPECT_EQ(value(rows, "Cost"), "Free");
    EXPECT_EQ(value(rows, "Where"), "On this computer");
    EXPECT_EQ(value(rows, "Speed"), "50 per second");

    const text::DateText dates("en_US", "UTC");
    TovinTask task = panelTask(TaskState::done);
    EXPECT_TRUE(Model::detailLines(task, dates).empty());
    std::vector<LogLine> log;
    for (int i = 1; i <= 120; ++i) {
        log.push_back({Uuid::random(), Date(1'700'000'000 + i), "line " + std::to_string(i)});
    }
    task.log = log;
    const std::vector<std::string> shown = Model::detailLines(task, dates);
    ASSERT_EQ(shown.size(), 80u);
    EXPECT_EQ(shown.front(), "10:14:01\u202FPM  line 41");
    EXPECT_EQ(shown.back(), "10:15:20\u202FPM  line 120");
    const std::string all = Model::copyAllText(task, dates);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 119);
    EXPECT_TRUE(all.starts_with("11/14/2054, 10:13:21\u202FPM  line 1\n")) << all.substr(0, 40);
    EXPECT_TRUE(all.ends_with("  line 120"));
}

}  // namespace
}  // namespace tovin
