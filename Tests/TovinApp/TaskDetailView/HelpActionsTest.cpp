#include "TovinApp/TaskDetailView/HelpActions.h"

#include <gtest/gtest.h>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Approvals/StandingApprovals.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

// Answers each connection as the test says, when the test lets it finish.
class FakeHelpConnector final : public HelpConnector {
  public:
    void connect(std::string name, std::function<void(Problem)> done) override {
        asked.push_back("connect " + name);
        pendingProblem = std::move(done);
    }
    void save(std::string key, std::string name, std::function<void(Problem)> done) override {
        asked.push_back("save " + key + " for " + name);
        pendingProblem = std::move(done);
    }
    void connect(CatalogApp app, std::function<void(AppConnector::Outcome)> done) override {
        asked.push_back("connect app " + app.name);
        pendingOutcome = std::move(done);
    }

    std::vector<std::string> asked;
    std::function<void(Problem)> pendingProblem;
    std::function<void(AppConnector::Outcome)> pendingOutcome;
};

Approval approvalOf(Approval::Kind kind) {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = kind;
    approval.summary = "Go ahead";
    return approval;
}

struct HelpFixture {
    explicit HelpFixture(std::optional<HelpRequest> help)
        : task(Uuid::random(), "Pay the bill", "Pay the bill", TaskState::needsYou, "Needs you", {},
               std::move(help), {}, Date(800'000'000), std::nullopt) {
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{task},
                                                 std::vector<Routine>{}, std::move(services));
    }

    HelpActions actions() { return HelpActions(*store, task.id(), connector, defaults); }

    // The replies sent to the back end, as (question, answer).
    std::vector<std::pair<std::string, std::string>> replies() {
        store->settleRequests();
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& call : backend->calls("reply")) {
            out.emplace_back(call.texts.at(0), call.texts.at(1));
        }
        return out;
    }

    TovinTask task;
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeHelpConnector> connector = std::make_shared<FakeHelpConnector>();
    std::unique_ptr<PrototypeStore> store;
};

TEST(HelpActionsTest, ApprovalsAnswerByTheirOwnIdAndAlwaysAllowStandsFirst) {
    const Approval order = approvalOf(Approval::Kind::buy);
    HelpFixture fixture(HelpRequest::approval(order));
    fixture.actions().approve(order);
    // A card whose approval has gone (another one waits now) answers nothing.
    fixture.actions().decline(approvalOf(Approval::Kind::buy));
    fixture.store->settleRequests();
    const auto answers = fixture.backend->calls("answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].approval, order.id);
    EXPECT_TRUE(answers[0].answer->isApproved());

    using Kind = Approval::Kind;
    for (Kind kind : {Kind::send, Kind::buy, Kind::delete_, Kind::post, Kind::submitPersonalData,
                      Kind::change}) {
        EXPECT_FALSE(HelpActions::showsAlways(kind));
    }
    for (Kind kind : {Kind::internet, Kind::useChrome}) {
        EXPECT_TRUE(HelpActions::showsAlways(kind));
        const Approval asked = approvalOf(kind);
        HelpFixture standing(HelpRequest::approval(asked));
        // The standing yes is already written when the approval leaves.
        standing.backend->setSignInResult(TaskBackend::SignIn::signedIn);
        standing.actions().always(asked);
        EXPECT_TRUE(StandingApprovals::covers(kind, *standing.defaults));
        standing.store->settleRequests();
        ASSERT_EQ(standing.backend->calls("answer").size(), 1u);
        EXPECT_EQ(standing.backend->calls("answer")[0].approval, asked.id);
    }
    // Always on a kind that cannot stand does nothing.
    HelpFixture plain(HelpRequest::approval(order));
    plain.actions().always(order);
    plain.store->settleRequests();
    EXPECT_TRUE(plain.backend->calls("answer").empty());
}

TEST(HelpActionsTest, DestinationIsTheTasksProject) {
    HelpFixture fixture(HelpRequest::approval(approvalOf(Approval::Kind::send)));
    EXPECT_EQ(fixture.actions().destination(), std::nullopt);
    ProjectList projects = fixture.store->projects();
    Project home;
    home.id = Uuid::random();
    home.name = "Home";
    projects.projects.push_back(home);
    projects.move(fixture.task.id(), home.id);
    fixture.store->setProjects(projects);
    EXPECT_EQ(fixture.actions().destination(), "Home");
}

TEST(HelpActionsTest, VisibleApprovalIsLetGoOnlyByTheCardThatHoldsIt) {
    HelpFixture fixture(std::nullopt);
    const Uuid other = Uuid::random();
    HelpActions a = fixture.actions();
    HelpActions b(*fixture.store, other, nullptr, fixture.defaults);
    a.shown();
    b.shown();
    a.hidden();
    EXPECT_EQ(fixture.store->visibleApproval(), other);
    b.hidden();
    EXPECT_EQ(fixture.store->visibleApproval(), std::nullopt);
}

TEST(HelpActionsTest, ChoiceAnswers) {
    HelpFixture fixture(HelpRequest::choice("Which bill?", {"Electricity", "Gas"}));
    HelpActions actions = fixture.actions();
    actions.choose("Electricity", "Which bill?");
    actions.dismiss("Which bill?");
    // Not a request to connect: sent as it is.
    actions.choose("connected", "Which bill?");
    actions.choose("Connect", "Which bill?");
    EXPECT_TRUE(fixture.connector->asked.empty());
    EXPECT_EQ(fixture.replies(), (std::vector<std::pair<std::string, std::string>>{
                                     {"Which bill?", "Electricity"},
                                     {"Which bill?", "No preference, you decide"},
                                     {"Which bill?", "connected"},
                                     {"Which bill?", "Connect"}}));
}

TEST(HelpActionsTest, AChoiceThatConnectsAnswersWithTheOutcomeEvenAfterThePageWent) {
    HelpFixture fixture(HelpRequest::choice("How?", {"Connect Notion"}));
    const auto answerWith = [&](const AppConnector::Outcome& outcome) {
        {
            HelpActions gone = fixture.actions();
            gone.choose("connect notion please", "How?");
        }
        ASSERT_TRUE(fixture.connector->pendingOutcome);
        auto done = std::move(fixture.connector->pendingOutcome);
        done(outcome);
    };
    answerWith(AppConnector::Outcome::connected());
    answerWith(AppConnector::Outcome::failed("The sign-in was cancelled."));
    EXPECT_EQ(fixture.connector->asked,
              (std::vector<std::string>{"connect app Notion", "connect app Notion"}));
    EXPECT_EQ(fixture.replies(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"How?", "Connected Notion. Its tools are ready; carry on."},
                  {"How?", "The sign-in was cancelled. Carry on another way, or stop."}}));

    // A key is needed: Plugins opens, nothing is sent.
    answerWith(AppConnector::Outcome::needsKey());
    EXPECT_EQ(fixture.store->selection(), (SidebarItem{SidebarItem::Kind::plugins, std::nullopt}));
    EXPECT_EQ(fixture.replies().size(), 2u);

    // The store went before the connection ended: nothing happens.
    fixture.actions().choose("Connect Notion", "How?");
    auto late = std::move(fixture.connector->pendingOutcome);
    fixture.store.reset();
    late(AppConnector::Outcome::connected());
}

TEST(HelpActionsTest, ConnectCardAnswers) {
    HelpFixture fixture(HelpRequest::connect("notion", "To read the notes"));
    HelpActions actions = fixture.actions();
    const HelpActions::Connect card = HelpActions::connectCard("notion");
    EXPECT_EQ(card.name, "Notion");
    EXPECT_EQ(card.question, "Connect Notion");
    EXPECT_EQ(card.way, ConnectWay::signIn());
    const HelpActions::Connect unknown = HelpActions::connectCard("my crm");
    EXPECT_EQ(unknown.name, "my crm");
    EXPECT_EQ(unknown.way, ConnectWay::unavailable());

    // A problem goes back to the card; nothing is sent.
    std::vector<HelpConnector::Problem> told;
    actions.connect("notion", [&](HelpConnector::Problem problem) { told.push_back(problem); });
    EXPECT_EQ(fixture.connector->asked.back(), "connect notion");
    fixture.connector->pendingProblem("Add it in Plugins first.");
    EXPECT_TRUE(fixture.replies().empty());
    actions.connect("notion", [&](HelpConnector::Problem problem) { told.push_back(problem); });
    fixture.connector->pendingProblem(std::nullopt);
    actions.saveKey("lin_123", "linear",
                    [&](HelpConnector::Problem problem) { told.push_back(problem); });
    EXPECT_EQ(fixture.connector->asked.back(), "save lin_123 for linear");
    fixture.connector->pendingProblem(std::nullopt);
    EXPECT_EQ(told, (std::vector<HelpConnector::Problem>{"Add it in Plugins first.", std::nullopt,
                                                         std::nullopt}));

    actions.openPlugins();
    EXPECT_EQ(fixture.store->selection(), (SidebarItem{SidebarItem::Kind::plugins, std::nullopt}));
    actions.notNow("my crm");
    const std::string linear = AppConnector::displayName("linear");
    EXPECT_EQ(fixture.replies(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Connect Notion",
                   "Connected Notion. Its tools are ready: find them with find_app_tools and "
                   "carry on."},
                  {"Connect " + linear, "Connected " + linear +
                                            ". Its tools are ready: find them with "
                                            "find_app_tools and carry on."},
                  {"Connect my crm",
                   "Not now: my crm isn’t connected. Do what you can without "
                   "it and say what’s missing."}}));
}

}  // namespace
}  // namespace tovin
