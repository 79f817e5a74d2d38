// Pictures of the task page in the main window: a running task with its live reply and working
// line, each help request, a failed task that needs its assistant set up, a done task with its
// footer, and the jump button. Written to build/<preset>/screenshots/ for a reviewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "TaskPageFixture.h"
#include "TovinApp/TaskDetailView/HelpActions.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinUI/HelpCards/LoginCard.h"

namespace tovin {
namespace {

using test::pageStep;
using test::pageTask;
using Sender = TaskStep::Sender;

void pump() {
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents();
    }
}

void savePagePicture(QWidget& window, const std::string& name) {
    pump();
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + "/task-page-" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
}

std::vector<TaskStep> someWork() {
    return {pageStep("Opened Voltia Energia", Sender::assistant, "safari"),
            pageStep("Clicked “Bills”", Sender::assistant, "cursorarrow.click"),
            pageStep("Read the list of bills"),
            pageStep("Only the electricity one, please", Sender::person),
            pageStep("Checked the Accounting folder", Sender::assistant, "folder")};
}

TEST(TaskPagePicturesIntegrationTest, TheTaskPageInItsStates) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, false, false});

    TovinTask running =
        pageTask(TaskState::running, someWork(), std::nullopt, "Downloading the September bill");
    running.runStarted = Date::now().adding(-75);
    running.plan = std::vector<PlanItem>{{"Open the energy site", true, std::nullopt},
                                         {"Sign in", true, std::nullopt},
                                         {"Find the latest bill", false, std::nullopt},
                                         {"Download it", false, std::nullopt},
                                         {"Save it in Accounting", false, std::nullopt}};

    Approval order;
    order.id = Uuid::random();
    order.kind = Approval::Kind::buy;
    order.summary = "Place the order for 2 reams of paper";
    order.details = {"Total: 18.40 €", "to: Office Supplies"};
    const std::vector<std::pair<std::string, HelpRequest>> helps = {
        {"sign-in", HelpRequest::login("Voltia Energia", "http://127.0.0.1:8765")},
        {"sign-in-look-alike",
         HelpRequest::login("Voltia Energia", "http://127.0.0.1:8766", "http://127.0.0.1:8765")},
        {"sign-in-not-secure", HelpRequest::login("", "http://voltia-energia.example")},
        {"approval", HelpRequest::approval(order)},
        {"choice", HelpRequest::choice("Which bill should I download?",
                                       {"September electricity", "August gas"})},
        {"connect", HelpRequest::connect("notion", "To read your meeting notes")},
    };
    std::vector<TovinTask> tasks = {running};
    for (const auto& [name, help] : helps) {
        tasks.push_back(pageTask(TaskState::needsYou, someWork(), help, "Needs you"));
    }
    TovinTask failed = pageTask(TaskState::failed, someWork(), std::nullopt,
                                "No assistant is set up. Choose one in Settings › Assistant.");
    failed.receipt = PrivacyReceipt{.sites = {"127.0.0.1"}};
    tasks.push_back(failed);
    TovinTask done = pageTask(TaskState::done, someWork(), std::nullopt,
                              "I saved the **September bill** (48.20 €) in Accounting.");
    done.worked = 95;
    done.receipt = PrivacyReceipt{.sites = {"127.0.0.1"}};
    done.usage = TaskUsage("ollama/qwen3:8b", true);
    done.usage->last =
        ReplyUsage{.onThisComputer = true, .wrote = 240, .seconds = 20.4, .readSeconds = 0.4};
    done.results = {
        TaskResult{Uuid::random(), TaskResult::Kind::file, "Voltia-2030-09.pdf", std::nullopt}};
    tasks.push_back(done);
    TovinTask longOne = pageTask(TaskState::running, {}, std::nullopt, "Reading");
    for (int i = 0; i < 30; ++i) {
        longOne.steps.push_back(pageStep("Note " + std::to_string(i + 1) + ": the bill of month " +
                                             std::to_string(i % 12 + 1) + " was read and compared.",
                                         Sender::message));
    }
    tasks.push_back(longOne);

    test::PageFixture fixture(tasks);
    MainWindow window(*fixture.store, [](const std::string&) {});
    window.resize(1200, 760);
    window.show();

    // Running, with the reply half written.
    fixture.store->setSelection(SidebarItem::task(running.id()));
    TovinTask writing = running;
    writing.draft =
        "I found the September bill: **48.20 €**, due on 15 October. I’m downloading "
        "it now and will save it in Accounting as “Voltia-2030-09.pdf”.";
    writing.thinking = "The newest bill is the first row of the table.";
    fixture.store->receive(writing);
    fixture.main->advance(std::chrono::milliseconds(300));
    savePagePicture(window, "running");

    for (std::size_t i = 0; i < helps.size(); ++i) {
        fixture.store->setSelection(SidebarItem::task(tasks[1 + i].id()));
        fixture.main->advance(std::chrono::milliseconds(600));
        savePagePicture(window, "help-" + helps[i].first);
        if (helps[i].first == "sign-in-look-alike") {
            // The same card after the tab moved on before the person signed in.
            auto* card = dynamic_cast<LoginCard*>(window.taskPage()->helpView());
            ASSERT_NE(card, nullptr);
            card->usernameField()->setText(QStringLiteral("anna.rossi@mail.example"));
            card->showProblem(std::string(HelpActions::pageChangedProblem));
            savePagePicture(window, "help-sign-in-page-changed");
        }
    }
    fixture.store->setSelection(SidebarItem::task(failed.id()));
    savePagePicture(window, "open-settings");
    fixture.store->setSelection(SidebarItem::task(done.id()));
    fixture.main->advance(std::chrono::milliseconds(600));
    savePagePicture(window, "done");

    fixture.store->setSelection(SidebarItem::task(longOne.id()));
    pump();
    QScrollBar* bar = window.taskPage()->scroller()->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    fixture.main->advance(std::chrono::milliseconds(300));
    // The button fades in over a real quarter second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(window.taskPage()->jumpButton()->isVisible());
    savePagePicture(window, "jump");
}

}  // namespace
}  // namespace tovin
