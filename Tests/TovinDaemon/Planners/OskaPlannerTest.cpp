#include "TovinDaemon/Planners/OskaPlanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Support/ScriptedDecisionEngine.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinOska/Prompts/Playbooks.h"

namespace tovin {
namespace {

using YesNo = DecisionAnswer::YesNo;
using Choice = DecisionAnswer::Choice;

const std::string kGiveUp = "Couldn’t decide what to do next";
const std::string kSignIn = "Waiting for you to sign in";

// Ten controls on a page; a password field only when asked for.
ScreenSnapshot oskaScreen(bool signInForm = false) {
    ScreenSnapshot screen;
    screen.title = "Energy account";
    screen.context.url = Url::parse("https://energy.example/account");
    screen.elements = {ScreenElement("text field", "E-mail", 0, 0),
                       ScreenElement("password text", "Password", 0, 10)};
    for (int i = 2; i < 10; ++i) {
        screen.elements.emplace_back("link", "Link " + std::to_string(i), 0, 10.0 * i);
    }
    if (signInForm) {
        screen.context.formFields = {FormField{.label = "E-mail"},
                                     FormField{.label = "Password", .isSecure = true}};
    }
    return screen;
}

std::string promptOf(const test::ScriptedInferenceEngine::Call& call) {
    std::string text;
    for (const ChatTurn& turn : call.turns) {
        text += turn.content + "\n";
    }
    return text;
}

bool mentions(const test::ScriptedInferenceEngine::Call& call, std::string_view text) {
    return promptOf(call).find(text) != std::string::npos;
}

class OskaPlannerTest : public ::testing::Test {
  protected:
    OskaPlanner planner(bool planFirst = false, bool withDecisions = false,
                        std::vector<std::string> constraints = {}) {
        return OskaPlanner(
            Oska{.budget = 3000, .recentSteps = 6, .style = std::nullopt}, engine_,
            std::move(constraints), {}, [this] { return followUps_; },
            withDecisions ? decisions_ : nullptr, planFirst);
    }

    PlannedStep next(OskaPlanner& planner, const ScreenSnapshot& screen = oskaScreen(),
                     const std::string& request = "Check my energy bill",
                     const std::vector<StepRecord>& history = {}) {
        return planner.next(request, history, screen, std::nullopt, {});
    }

    std::shared_ptr<test::ScriptedInferenceEngine> engine_ =
        std::make_shared<test::ScriptedInferenceEngine>();
    std::shared_ptr<test::ScriptedDecisionEngine> decisions_ =
        std::make_shared<test::ScriptedDecisionEngine>();
    std::vector<std::string> followUps_;
};

TEST_F(OskaPlannerTest, ThePlanIsAskedOnceAndItsDoneMarksReachTheNextPrompt) {
    engine_->add(std::string(R"({"plan":["Open the bill","Read the total"]})"));
    engine_->add(std::string(R"({"done_step":1,"action":{"click":2}})"));
    engine_->add(std::string(R"({"done":"42 euros"})"));
    OskaPlanner first = planner(true);
    OskaPlanner copy = first;  // copies serve one task
    EXPECT_NE(next(first).as<PlannedStep::Act>(), nullptr);
    EXPECT_EQ(next(copy), PlannedStep::finish("42 euros", {}));

    const auto calls = engine_->calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_FALSE(calls[0].json);
    EXPECT_FALSE(calls[0].large);
    EXPECT_EQ(calls[0].maxTokens, 160);
    EXPECT_TRUE(calls[1].json);
    EXPECT_EQ(calls[1].maxTokens, 400);
    EXPECT_EQ(first.memo()->checklist(),
              (std::vector<OskaPlanStep>{{"Open the bill", true}, {"Read the total", false}}));
    EXPECT_TRUE(mentions(calls[2], "Read the total"));
}

TEST_F(OskaPlannerTest, AFailedPlanCallLeavesAnEmptyPlanAndIsNotRepeated) {
    engine_->addError(std::runtime_error("offline"));
    engine_->add(std::string(R"({"action":{"click":2}})"));
    engine_->add(std::string(R"({"action":{"click":3}})"));
    OskaPlanner oska = planner(true);
    next(oska);
    next(oska);
    EXPECT_EQ(engine_->calls().size(), 3U);
    EXPECT_EQ(oska.memo()->plan(), std::vector<std::string>{});
    EXPECT_TRUE(oska.memo()->checklist().empty());
}

TEST_F(OskaPlannerTest, ASureTaskTypeAddsItsTipAndFollowUpsJoinTheRules) {
    const std::string& tip = Playbooks::tips().at("email");
    for (const auto& [confidence, expectTip] : {std::pair{0.6, true}, std::pair{0.59, false}}) {
        SCOPED_TRACE(confidence);
        engine_ = std::make_shared<test::ScriptedInferenceEngine>();
        decisions_ = std::make_shared<test::ScriptedDecisionEngine>();
        decisions_->answer("type", Choice{"email", confidence});
        followUps_ = {"Only the March bill"};
        engine_->add(std::string(R"({"done":"ok"})"));
        OskaPlanner oska = planner(false, true);
        next(oska);
        ASSERT_EQ(engine_->calls().size(), 1U);
        EXPECT_EQ(mentions(engine_->calls()[0], tip), expectTip);
        EXPECT_TRUE(mentions(engine_->calls()[0], "Only the March bill"));
        ASSERT_EQ(decisions_->calls().size(), 1U);  // no password field: no sign-in question
        EXPECT_EQ(decisions_->calls()[0].state, "Check my energy bill");
    }
}

TEST_F(OskaPlannerTest, ASureSignInAnswerAsksThePersonWithoutTheModelAtMostTwice) {
    decisions_->answer("login", YesNo{0.8});
    OskaPlanner oska = planner(false, true);
    const PlannedStep signIn =
        PlannedStep::askForHelp(HelpRequest::login("energy.example"), kSignIn);
    EXPECT_EQ(next(oska, oskaScreen(true)), signIn);
    ScreenSnapshot noAddress = oskaScreen(true);
    noAddress.context.url.reset();
    EXPECT_EQ(next(oska, noAddress),
              PlannedStep::askForHelp(HelpRequest::login("Energy account"), kSignIn));
    EXPECT_TRUE(engine_->calls().empty());
    const auto asked = decisions_->calls();
    ASSERT_EQ(asked.size(), 4U);
    EXPECT_TRUE(asked[1].questions.contains("login"));
    EXPECT_EQ(asked[1].state.substr(0, 24), "Energy account. E-mail. ");

    // After two sign-ins the question is no longer put; the model answers.
    engine_->add(std::string(R"({"action":{"click":2}})"));
    EXPECT_NE(next(oska, oskaScreen(true)).as<PlannedStep::Act>(), nullptr);
    EXPECT_EQ(decisions_->calls().size(), 5U);
    EXPECT_EQ(oska.memo()->signIns(), 2);
}

TEST_F(OskaPlannerTest, AnUnsureOrFailedSignInAnswerLetsTheModelAnswer) {
    decisions_->answer("login", YesNo{0.79});
    engine_->add(std::string(R"({"action":{"click":2}})"));
    engine_->add(std::string(R"({"action":{"click":3}})"));
    OskaPlanner oska = planner(false, true);
    EXPECT_NE(next(oska, oskaScreen(true)).as<PlannedStep::Act>(), nullptr);
    decisions_->failWith("decision model offline");
    EXPECT_NE(next(oska, oskaScreen(true)).as<PlannedStep::Act>(), nullptr);
    EXPECT_EQ(engine_->calls().size(), 2U);
    EXPECT_EQ(oska.memo()->signIns(), 0);
}

TEST_F(OskaPlannerTest, ARefusedReplyIsExplainedToTheLargeModel) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"note":"total is 42"})", "Noted. Now reply with the next action."},
        {R"({"action":{"click":99}})",
         "Element 99 does not exist. Use a number from the screen list."},
        {R"({"action":{"click":"Cancel order"}})",
         "No element labeled \"Cancel order\" is on screen. Use a number or a label from the "
         "screen list."},
        {R"({"action":{"jump":1}})",
         "\"jump\" is not an action. If you have what the task asks for, reply "
         "{\"done\":\"<the answer in one sentence>\"}; otherwise use an action from the list."},
        {"I think I should click the button",
         "Your last reply was not one valid JSON object from the list. Reply with exactly one, for "
         "example {\"status\":\"Opening invoices\",\"action\":{\"click\":3}}."},
    };
    for (const auto& [reply, feedback] : cases) {
        SCOPED_TRACE(reply);
        engine_ = std::make_shared<test::ScriptedInferenceEngine>();
        engine_->add(reply);
        engine_->add(std::string(R"({"done":"42"})"));
        OskaPlanner oska = planner();
        const PlannedStep step = next(oska);
        EXPECT_EQ(step.value(), PlannedStep::finish("42", {}).value());
        // Only a reply that named something not on screen is a step the finish must see.
        EXPECT_EQ(step.refused().size(), reply.find("Cancel order") != std::string::npos ? 1U : 0U);
        const auto calls = engine_->calls();
        ASSERT_EQ(calls.size(), 2U);
        EXPECT_TRUE(mentions(calls[1], feedback));
        EXPECT_TRUE(calls[1].large);
    }
    // The refused reply comes as the click it meant, with the sentence the model was told.
    engine_ = std::make_shared<test::ScriptedInferenceEngine>();
    engine_->add(
        std::string(R"({"status":"Cancelling the order","action":{"click":"Cancel order"}})"));
    engine_->add(std::string(R"({"done":"Cancelled."})"));
    {
        OskaPlanner oska = planner();
        const PlannedStep step = next(oska);
        ASSERT_EQ(step.refused().size(), 1U);
        const PlannedStep::Refused& refused = step.refused().front();
        const auto* click = refused.action.as<ComputerAction::Click>();
        ASSERT_NE(click, nullptr);
        EXPECT_EQ(click->target.label, "Cancel order");
        EXPECT_EQ(click->target.ref, std::nullopt);
        EXPECT_EQ(refused.status, "Cancelling the order");
        EXPECT_EQ(refused.reason, cases[2].second);
    }
    // A reply followed by an action carries it too: the finish judges whether that action made
    // it good.
    engine_ = std::make_shared<test::ScriptedInferenceEngine>();
    engine_->add(std::string(R"({"action":{"click":"Cancel order"}})"));
    engine_->add(std::string(R"({"action":{"click":2}})"));
    {
        OskaPlanner oska = planner();
        EXPECT_EQ(next(oska).refused().size(), 1U);
    }
    // The note was kept and shown to the next attempt.
    engine_ = std::make_shared<test::ScriptedInferenceEngine>();
    engine_->add(std::string(R"({"note":"total is 42"})"));
    engine_->add(std::string(R"({"done":"42"})"));
    OskaPlanner oska = planner();
    next(oska);
    EXPECT_EQ(oska.memo()->notes(), std::vector<std::string>{"total is 42"});
    EXPECT_TRUE(mentions(engine_->calls()[1], "total is 42"));
}

// After a sign-in that left the password in the page's address and title, the planner's prompt
// shows neither: the address and the title are masked like the page's other texts.
TEST_F(OskaPlannerTest, ThePromptNeverShowsAPasswordInThePagesAddressOrTitle) {
    TaskSecrets::of(Uuid::random())->add("Vo1tia-2026!");
    ScreenSnapshot screen = oskaScreen();
    screen.title = "Welcome Vo1tia-2026!";
    screen.context.url =
        Url::parse("https://voltia-energia.example/account?user=ann&password=voltia-2026");
    engine_->add(std::string(R"({"action":{"click":2}})"));
    OskaPlanner oska = planner();
    next(oska, screen);
    TaskSecrets::forgetRun();
    const auto calls = engine_->calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_FALSE(mentions(calls[0], "voltia-2026"));
    EXPECT_FALSE(mentions(calls[0], "Vo1tia-2026!"));
    EXPECT_TRUE(mentions(calls[0], "account?user=ann&password=\u2022\u2022\u2022"));
}

TEST_F(OskaPlannerTest, ThreeUnusableRepliesGiveUpAndEngineErrorsPassThrough) {
    for (int i = 0; i < 4; ++i) {
        engine_->add(std::string("no idea"));
    }
    OskaPlanner oska = planner();
    EXPECT_EQ(next(oska), PlannedStep::giveUp(kGiveUp));
    EXPECT_EQ(engine_->calls().size(), 3U);

    engine_ = std::make_shared<test::ScriptedInferenceEngine>();
    engine_->addError(std::runtime_error("engine down"));
    OskaPlanner failing = planner();
    EXPECT_THROW(next(failing), std::runtime_error);
}

TEST_F(OskaPlannerTest, StepsTheScreenShowsAreWrongAreReplaced) {
    // Deleting a shared file nobody read becomes reading it.
    engine_->add(std::string(R"({"action":{"delete":"~/Shared/bills/march.pdf"}})"));
    OskaPlanner oska = planner();
    EXPECT_EQ(next(oska), PlannedStep::act(
                              ComputerAction::file(FileOperation::read("~/Shared/bills/march.pdf")),
                              "Reading march.pdf"));

    // Typing sign-in details becomes asking the person to sign in.
    engine_->add(std::string(R"({"action":{"type":"ann@example.com","into":0}})"));
    EXPECT_EQ(next(oska, oskaScreen(true)),
              PlannedStep::askForHelp(HelpRequest::login("energy.example"), kSignIn));
    EXPECT_EQ(oska.memo()->signIns(), 1);
}

TEST_F(OskaPlannerTest, ASignInOnABlankPageOpensTheSiteTheTaskNames) {
    ScreenSnapshot blank;
    blank.title = "New tab";
    blank.context.url = Url::parse("about:blank");
    const std::vector<std::string> rules{"Known sites: Energy portal https://energy.example/"};
    const std::string login = R"({"help":"login"})";

    engine_->add(login);
    OskaPlanner oska = planner(false, false, rules);
    EXPECT_EQ(next(oska, blank, "Download the bill from https://bills.example/march."),
              PlannedStep::act(ComputerAction::open(*Url::parse("https://bills.example/march")),
                               "Opening bills.example"));
    engine_->add(login);
    EXPECT_EQ(next(oska, blank, "Pay my energy bill"),
              PlannedStep::act(ComputerAction::open(*Url::parse("https://energy.example/")),
                               "Opening Energy portal"));

    // With neither, the model is told no site is needed.
    engine_->add(login);
    engine_->add(std::string(R"({"done":"nothing to do"})"));
    EXPECT_EQ(next(oska, blank, "Sort my photos"), PlannedStep::finish("nothing to do", {}));
    EXPECT_TRUE(mentions(engine_->calls().back(),
                         "No website is needed to start. Work with the "
                         "files on screen, or open a site the task names."));

    // On an open page the model's sign-in request stands.
    engine_->add(login);
    EXPECT_EQ(next(oska, oskaScreen(), "Pay my energy bill"),
              PlannedStep::askForHelp(HelpRequest::login("energy.example"), kSignIn));
}

TEST_F(OskaPlannerTest, EveryActionRequestIsLoggedRetriesIncluded) {
    const test::TempDir folder;
    const std::string path = (folder / "planner.log").string();
    engine_->add(std::string(R"({"note":"total is 42"})"));
    engine_->add(std::string(R"({"done":"42"})"));
    OskaPlanner oska = planner();
    ::setenv("TOVIN_DEBUG_PLANNER", path.c_str(), 1);
    next(oska);
    ::unsetenv("TOVIN_DEBUG_PLANNER");
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    const std::string log = content.str();
    EXPECT_NE(log.find("=== REPLY\n{\"note\":\"total is 42\"}\n"), std::string::npos);
    EXPECT_NE(log.find("=== REPLY\n{\"done\":\"42\"}\n"), std::string::npos);
}

}  // namespace
}  // namespace tovin
