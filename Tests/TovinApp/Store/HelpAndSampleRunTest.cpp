#include <gtest/gtest.h>

#include <chrono>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

const Date kHelpLaunch(820'000'000);

struct HelpFixture {
    explicit HelpFixture(bool withBackend, std::vector<TovinTask> tasks = {}) {
        PrototypeStore::Services services;
        if (withBackend) {
            services.backend = backend;
        }
        services.main = main;
        services.now = [] { return kHelpLaunch; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        services.say = [this](const std::string& text) { said.push_back(text); };
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
    }

    void speakReplies() {
        TovinSettings settings = store->settings();
        settings.spokenReplies = true;
        store->setSettings(settings);
    }

    std::vector<ApprovalAnswer> answers() {
        main->runReady();
        store->settleRequests();
        std::vector<ApprovalAnswer> out;
        for (const auto& call : backend->calls("answer")) {
            out.push_back(*call.answer);
        }
        return out;
    }

    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::vector<std::string> said;
    std::unique_ptr<PrototypeStore> store;
};

TovinTask waitingForApproval(Approval::Kind kind = Approval::Kind::send) {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = kind;
    approval.summary = "Send the invoice";
    return TovinTask(Uuid::random(), "Send the invoice", "Invoice", TaskState::needsYou,
                     "Ready to send", {}, HelpRequest::approval(approval), {}, kHelpLaunch,
                     std::nullopt);
}

Uuid approvalOf(const TovinTask& task) {
    return task.help->as<HelpRequest::ApprovalNeeded>()->approval.id;
}

TEST(StoreHelpTest, AVoiceApprovalCountsOnlyWhileThatTasksCardIsOnScreen) {
    const TovinTask task = waitingForApproval();
    HelpFixture fixture(true, {task});
    fixture.store->setVisibleApproval(task.id());
    fixture.store->approve(task.id(), true);
    EXPECT_EQ(fixture.answers().back(), ApprovalAnswer::approvedByVoice(true));

    fixture.store->setVisibleApproval(Uuid::random());
    fixture.store->approve(task.id(), true);
    EXPECT_EQ(fixture.answers().back(), ApprovalAnswer::approvedByVoice(false));

    // The card goes in the same main-thread turn as the spoken yes: it no longer counts.
    fixture.store->setVisibleApproval(task.id());
    fixture.store->approve(task.id(), true);
    fixture.store->setVisibleApproval(std::nullopt);
    EXPECT_EQ(fixture.answers().back(), ApprovalAnswer::approvedByVoice(false));

    fixture.store->approve(task.id(), false);
    fixture.store->decline(task.id());
    const auto all = fixture.answers();
    EXPECT_EQ(all[all.size() - 2], ApprovalAnswer::approvedByClick());
    EXPECT_EQ(all.back(), ApprovalAnswer::declined());
    // With a back end the card stays until the next snapshot.
    EXPECT_EQ(*fixture.store->task(task.id()), task);
}

TEST(StoreHelpTest, AClickOnAnEndedApprovalAnswersNothing) {
    const TovinTask task = waitingForApproval();
    HelpFixture fixture(true, {task});
    const Uuid ended = approvalOf(task);
    // The task moved on to its next approval before the click on the old card arrived.
    TovinTask next = waitingForApproval();
    TovinTask moved = task;
    moved.help = next.help;
    fixture.store->receive(moved);
    fixture.main->advance(PrototypeStore::gatherFor);

    fixture.store->approve(task.id(), false, ended);
    fixture.store->decline(task.id(), ended);
    EXPECT_TRUE(fixture.answers().empty());
    fixture.store->approve(task.id(), false, approvalOf(next));
    EXPECT_EQ(fixture.answers(), std::vector<ApprovalAnswer>{ApprovalAnswer::approvedByClick()});
    // Every answer names the card it was given on; a spoken yes names the card shown.
    fixture.store->approve(task.id(), true);
    fixture.answers();
    for (const auto& call : fixture.backend->calls("answer")) {
        EXPECT_EQ(call.approval, approvalOf(next));
    }
}

TEST(StoreHelpTest, WithoutABackEndAnswersEndTheTaskLocally) {
    const TovinTask sending = waitingForApproval();
    const TovinTask declining = waitingForApproval();
    TovinTask asking = waitingForApproval();
    asking.help = HelpRequest::choice("Which one?", {"A", "B"});
    HelpFixture fixture(false, {sending, declining, asking});

    fixture.store->approve(sending.id(), true);
    const TovinTask sent = *fixture.store->task(sending.id());
    ASSERT_EQ(sent.steps.size(), 1u);
    EXPECT_EQ(sent.steps[0].text, "Approved · sent");
    EXPECT_TRUE(sent.steps[0].decision->approved);
    EXPECT_EQ(sent.state, TaskState::done);
    EXPECT_EQ(sent.status, "Reply sent");
    EXPECT_FALSE(sent.help);

    fixture.store->decline(declining.id());
    const TovinTask kept = *fixture.store->task(declining.id());
    EXPECT_EQ(kept.steps.at(0).text, "Declined · not sent");
    EXPECT_EQ(kept.status, "Nothing sent");

    fixture.store->approve(asking.id());
    const TovinTask answered = *fixture.store->task(asking.id());
    EXPECT_TRUE(answered.steps.empty());
    EXPECT_EQ(answered.state, TaskState::done);
}

TEST(StoreHelpTest, BlankAnswersAndSteeringDoNothing) {
    for (const bool withBackend : {true, false}) {
        TovinTask task = waitingForApproval();
        task.help = HelpRequest::choice("Where?", {"Here"});
        HelpFixture fixture(withBackend, {task});
        fixture.speakReplies();
        fixture.store->answer(task.id(), "Where?", " \n\t ");
        fixture.store->steer(task.id(), "  \n");
        fixture.main->runReady();
        fixture.store->settleRequests();
        EXPECT_TRUE(fixture.backend->calls().empty());
        EXPECT_EQ(*fixture.store->task(task.id()), task);
        EXPECT_TRUE(fixture.said.empty());

        fixture.store->steer(task.id(), " faster please ");
        fixture.store->answer(task.id(), "Where?", " Here ");
        fixture.store->settleRequests();
        EXPECT_EQ(fixture.said, std::vector<std::string>{"Got it."});
        if (withBackend) {
            EXPECT_EQ(fixture.backend->calls("steer").at(0).texts,
                      std::vector<std::string>{"faster please"});
            EXPECT_EQ(fixture.backend->calls("reply").at(0).texts,
                      (std::vector<std::string>{"Where?", "Here"}));
        } else {
            const TovinTask edited = *fixture.store->task(task.id());
            ASSERT_EQ(edited.steps.size(), 2u);
            EXPECT_EQ(edited.steps[0].sender, TaskStep::Sender::person);
            EXPECT_EQ(edited.steps[1].question, "Where?");
            EXPECT_EQ(edited.state, TaskState::running);
            EXPECT_FALSE(edited.help);
        }
    }
}

TEST(StoreHelpTest, AppsOffPerTaskStartFromTheNextTasksSet) {
    HelpFixture fixture(true);
    const Uuid task = Uuid::random();
    EXPECT_TRUE(fixture.store->appsOff(std::nullopt).empty());
    fixture.store->setApp("Gmail", false, std::nullopt);
    EXPECT_EQ(fixture.store->appsOff(task), std::set<std::string>{"Gmail"});
    fixture.store->setApp("Slack", false, task);
    EXPECT_EQ(fixture.store->appsOff(task), (std::set<std::string>{"Gmail", "Slack"}));
    EXPECT_EQ(fixture.store->appsOff(std::nullopt), std::set<std::string>{"Gmail"});
    fixture.store->settleRequests();
    const auto sent = fixture.backend->calls("setAppsOff");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].task, task);
    EXPECT_EQ(sent[1].texts, (std::vector<std::string>{"Gmail", "Slack"}));
}

// ---- The sample-data mode.

TEST(SampleRunTest, ARequestWaitsToSignInThenSavesTheInvoice) {
    HelpFixture fixture(false, PrototypeStore::sampleTasks());
    fixture.store->start("Get my last invoice from telvio please");
    const Uuid id = *fixture.store->selectedTaskID();
    EXPECT_EQ(fixture.store->task(id)->status, "Getting started");

    fixture.main->advance(std::chrono::seconds(2));
    TovinTask waiting = *fixture.store->task(id);
    EXPECT_EQ(waiting.state, TaskState::needsYou);
    EXPECT_EQ(waiting.status, "Waiting for you to sign in");
    EXPECT_EQ(waiting.help, HelpRequest::login("Telvio"));
    EXPECT_EQ(waiting.steps.back().text, "Opened Telvio");
    fixture.main->advance(std::chrono::seconds(30));
    EXPECT_EQ(fixture.store->task(id)->state, TaskState::needsYou);

    fixture.store->resolveHelp(id);
    fixture.main->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(fixture.store->task(id)->status, "Signing in to Telvio");
    fixture.main->advance(std::chrono::seconds(6));
    const TovinTask done = *fixture.store->task(id);
    EXPECT_EQ(done.state, TaskState::done);
    EXPECT_EQ(done.status, "Done. 1 invoice saved to Accounting.");
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].title, "Telvio – September 2026.pdf");
    std::vector<std::string> lines;
    for (const TaskStep& step : done.steps) {
        lines.push_back(step.text);
        EXPECT_EQ(step.status, TaskStep::Status::done);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Understood your request", "Opened Telvio", "Signed in",
                                        "Found the September invoice", "Saved to Accounting"}));
}

TEST(SampleRunTest, AStopDuringTheWaitEndsTheRun) {
    HelpFixture fixture(false);
    fixture.store->start("Fetch the statement");
    const Uuid id = *fixture.store->selectedTaskID();
    fixture.main->advance(std::chrono::seconds(2));
    EXPECT_EQ(fixture.store->task(id)->help, HelpRequest::login("the portal"));
    fixture.store->stop(id);
    fixture.main->advance(std::chrono::seconds(20));
    const TovinTask stopped = *fixture.store->task(id);
    EXPECT_EQ(stopped.state, TaskState::stopped);
    EXPECT_EQ(stopped.status, "Stopped");
    EXPECT_EQ(stopped.steps.back().text, "Opened the portal");
    EXPECT_EQ(fixture.main->delayedCount(), 0u);
}

TEST(SampleRunTest, RetryPlaysTheScriptAgainOnTheSameTask) {
    HelpFixture fixture(false);
    fixture.store->start("Fetch the statement");
    const Uuid id = *fixture.store->selectedTaskID();
    fixture.store->stop(id);
    fixture.store->retry(id);
    const TovinTask again = *fixture.store->task(id);
    EXPECT_EQ(again.steps.back().text, "Trying again");
    EXPECT_EQ(again.steps.back().icon, "arrow.clockwise");
    EXPECT_EQ(again.status, "Getting started");
    fixture.main->advance(std::chrono::seconds(2));
    EXPECT_EQ(fixture.store->task(id)->state, TaskState::needsYou);
}

TEST(SampleRunTest, TitlesAndSites) {
    EXPECT_EQ(PrototypeStore::title("one two three four five six seven eight nine"),
              "one two three four five six…");
    EXPECT_EQ(PrototypeStore::title("Pay the gas bill"), "Pay the gas bill");
    EXPECT_EQ(PrototypeStore::title(" Pay the gas bill"), "Pay the gas bill…");
    EXPECT_EQ(PrototypeStore::site("my VOLTIA ENERGIAbill"), "Voltia Energia");
    // Two names: the first of the fixed list wins, wherever it stands in the text.
    EXPECT_EQ(PrototypeStore::site("brightcart then telvio"), "Telvio");
    EXPECT_EQ(PrototypeStore::site("nothing known"), std::nullopt);
}

TEST(SampleRunTest, SampleDataHasEveryStateAndTheSampleStoreKeepsItsMemories) {
    const auto& tasks = PrototypeStore::sampleTasks();
    ASSERT_EQ(tasks.size(), 5u);
    std::vector<TaskState> states;
    for (const TovinTask& task : tasks) {
        states.push_back(task.state);
    }
    EXPECT_EQ(states,
              (std::vector<TaskState>{TaskState::needsYou, TaskState::running, TaskState::done,
                                      TaskState::needsYou, TaskState::failed}));
    EXPECT_EQ(tasks[2].receipt->files.size(), 14u);
    EXPECT_EQ(PrototypeStore::sampleRoutines().size(), 2u);
    HelpFixture fixture(false);
    EXPECT_EQ(fixture.store->memories(), PrototypeStore::sampleMemories());
    EXPECT_FALSE(fixture.store->settings().spokenReplies);
}

}  // namespace
}  // namespace tovin
