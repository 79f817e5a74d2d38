#include "TovinDaemon/Gates/ApprovalGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TovinComputer/Computer/CardDetailsHeld.h"
#include "TovinComputer/Computer/PageAskedToStay.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinDaemon/Gates/ProjectChanges.h"

namespace tovin {
namespace {

ActionTarget buttonLabelled(std::string label) {
    ActionTarget target;
    target.label = std::move(label);
    return target;
}

class ApprovalGuardTest : public ::testing::Test {
  protected:
    GateOutcome run(const ComputerAction& action) {
        return guard.run(
            action, context,
            [this](const Approval& approval) {
                asked.push_back(approval);
                return answer;
            },
            [this](const ComputerAction& performedAction) {
                performed.push_back(performedAction);
                if (failPerform) {
                    throw std::runtime_error("disk full");
                }
                if (sendsCard) {
                    throw CardDetailsHeld({"https://pay.example"},
                                          [this](bool send) { settled.push_back(send); });
                }
                if (asksToStay) {
                    throw PageAskedToStay([this] { ++left; });
                }
            });
    }

    TaskScope::Binding task{Uuid::random()};
    ApprovalGuard guard{Gatekeeper({"blocked.example"}, nullptr, true)};
    ApprovalAnswer answer = ApprovalAnswer::approvedByClick();
    bool failPerform = false;
    bool sendsCard = false;   // the press's page sends the typed card, held
    bool asksToStay = false;  // the page asks before it is left; the browser stayed
    int left = 0;             // times it was left after all
    ActionContext context;
    std::vector<bool> settled;
    std::vector<Approval> asked;
    std::vector<ComputerAction> performed;
};

TEST_F(ApprovalGuardTest, ABlockedActionIsNeitherAskedNorPerformed) {
    const auto outcome = run(ComputerAction::open(*Url::parse("https://blocked.example/")));
    EXPECT_EQ(outcome, GateOutcome::blocked("blocked.example is on your never visit list"));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(performed.empty());
}

TEST_F(ApprovalGuardTest, AnAllowedActionIsPerformedOnceAndItsErrorPassesOut) {
    const auto scroll = ComputerAction::scroll(0, 100);
    EXPECT_EQ(run(scroll), GateOutcome::performed());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(performed, std::vector<ComputerAction>{scroll});

    failPerform = true;
    EXPECT_THROW(
        {
            try {
                run(scroll);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "disk full");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(ApprovalGuardTest, PerformsOnlyWhenTheAnswerApproves) {
    const auto send = ComputerAction::click(buttonLabelled("Send"));
    const std::vector<std::pair<ApprovalAnswer, bool>> cases = {
        {ApprovalAnswer::declined(), false},
        {ApprovalAnswer::stopped(), false},
        {ApprovalAnswer::approvedByVoice(false), false},  // said while the card was not shown
        {ApprovalAnswer::approvedByVoice(true), true},
        {ApprovalAnswer::approvedByClick(), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        asked.clear();
        performed.clear();
        answer = cases[i].first;
        const auto outcome = run(send);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.front().kind, Approval::Kind::send);
        if (cases[i].second) {
            // Carried out, saying which kind the person approved.
            EXPECT_EQ(outcome, GateOutcome::performed(Approval::Kind::send));
            EXPECT_EQ(performed.size(), 1u);
        } else {
            EXPECT_EQ(outcome, GateOutcome::declined(asked.front()));  // the very card shown
            EXPECT_TRUE(performed.empty());
        }
    }
}

TEST_F(ApprovalGuardTest, AnApprovedChangeAllowsEveryFolderTouchedForThisTaskOnly) {
    failPerform = true;  // the allowance outlives a failed attempt
    EXPECT_THROW(run(ComputerAction::file(FileOperation::move("~/Shared/A/x", "~/Shared/B/x"))),
                 std::runtime_error);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().summary, "Change files in A, B");
    EXPECT_TRUE(ProjectChanges::allows(TaskScope::id(), "A"));
    EXPECT_TRUE(ProjectChanges::allows(TaskScope::id(), "B"));

    failPerform = false;
    asked.clear();
    const auto laterWrite = ComputerAction::file(FileOperation::write("~/Shared/B/y", "text"));
    EXPECT_EQ(run(laterWrite), GateOutcome::performed());
    EXPECT_TRUE(asked.empty());

    TaskScope::Binding another(Uuid::random());
    EXPECT_EQ(run(laterWrite), GateOutcome::performed(Approval::Kind::change));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ApprovalGuardTest, OnlyChangeApprovalsAreRemembered) {
    answer = ApprovalAnswer::declined();
    const auto write = ComputerAction::file(FileOperation::write("~/Shared/Notes/a.md", "text"));
    run(write);
    EXPECT_FALSE(ProjectChanges::allows(TaskScope::id(), "Notes"));

    answer = ApprovalAnswer::approvedByClick();
    const auto remove = ComputerAction::file(FileOperation::delete_("~/Shared/Notes/a.md"));
    run(remove);
    run(remove);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(ProjectChanges::allows(TaskScope::id(), "Notes"));
}

TEST(GateOutcomeTest, ComparesCaseAndPayload) {
    Approval approval{Uuid::random(), Approval::Kind::send, "Send message", {}};
    Approval other = approval;
    other.id = Uuid::random();
    EXPECT_EQ(GateOutcome::declined(approval), GateOutcome::declined(approval));
    EXPECT_NE(GateOutcome::declined(approval), GateOutcome::declined(other));
    EXPECT_EQ(GateOutcome::blocked("a"), GateOutcome::blocked("a"));
    EXPECT_NE(GateOutcome::blocked("a"), GateOutcome::blocked("b"));
    EXPECT_NE(GateOutcome::blocked("a"), GateOutcome::performed());
}

TEST(ProjectChangesTest, KeysNameTheTaskAndTheFolderExactly) {
    const Uuid id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000f");
    EXPECT_EQ(ProjectChanges::key(id, "Budget"), "0A1B2C3D-0000-4000-8000-00000000000F|Budget");
    EXPECT_EQ(ProjectChanges::key(std::nullopt, "Budget"), "-|Budget");
    const Uuid task = Uuid::random();
    ProjectChanges::allow(task, "Budget");
    EXPECT_TRUE(ProjectChanges::allows(task, "Budget"));
    EXPECT_FALSE(ProjectChanges::allows(task, "budget"));
    EXPECT_FALSE(ProjectChanges::allows(std::nullopt, "Budget"));
}

// A call that can't be done (its element was shown disabled) fails with the reason before the
// person is asked: "Send to courier" would otherwise be put to them first.
TEST_F(ApprovalGuardTest, ACallThatCantBeDoneFailsBeforeAnyoneIsAsked) {
    std::vector<ComputerAction> judged;
    guard = ApprovalGuard(Gatekeeper({}, nullptr, true),
                          [&](const ComputerAction& action) -> std::optional<std::string> {
                              judged.push_back(action);
                              if (action.as<ComputerAction::Connector>() == nullptr) {
                                  return std::nullopt;
                              }
                              return "“Send to courier” is disabled in Parcel Desk (greyed out), "
                                     "so Tovin didn’t click it.";
                          });
    const auto send = ComputerAction::connector(
        {"mac-apps", "click_in_app",
         R"({"app":"org.example.ParcelDesk","element":12,"label":"Send to courier"})", false});
    try {
        run(send);
        ADD_FAILURE() << "no refusal";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(),
                     "“Send to courier” is disabled in Parcel Desk (greyed out), so "
                     "Tovin didn’t click it.");
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(run(ComputerAction::scroll(0, 100)), GateOutcome::performed());
    EXPECT_EQ(judged.size(), 2U);
}

// A dialog's "OK" is judged with what the dialog has chosen: over a checked "Delete all history"
// it asks as a deletion and the card names the option; over a harmless choice it asks nothing.
TEST_F(ApprovalGuardTest, ADialogsOkIsJudgedWithTheOptionsItHasChosen) {
    std::vector<std::string> chosen;
    guard = ApprovalGuard(Gatekeeper({}, nullptr, true), nullptr,
                          [&](const ComputerAction&) { return chosen; });
    const auto ok = ComputerAction::connector(
        {"mac-apps", "click_in_app", R"({"app":"org.example.Browser","element":9,"label":"OK"})",
         false});
    struct Case {
        std::vector<std::string> chosen;
        std::optional<Approval> asks;
    };
    for (const Case& c : {
             Case{{"Cookies", "Delete all history"},
                  Approval{.kind = Approval::Kind::delete_,
                  .summary = "Click \u201COK\u201D with \u201CDelete all history\u201D "
                             "chosen in org.example.Browser",
                  .details = {"Chosen: \u201CCookies\u201D, \u201CDelete all "
                              "history\u201D"}}},
             Case{{"Keep history"}, std::nullopt},
             Case{{}, std::nullopt},
         }) {
        chosen = c.chosen;
        asked.clear();
        EXPECT_EQ(run(ok),
                  GateOutcome::performed(c.asks ? std::optional(c.asks->kind) : std::nullopt));
        ASSERT_EQ(asked.size(), c.asks ? 1U : 0U);
        if (c.asks) {
            EXPECT_EQ(asked[0].kind, c.asks->kind);
            EXPECT_EQ(asked[0].summary, c.asks->summary);
            EXPECT_EQ(asked[0].details, c.asks->details);
        }
    }
    // Return in the dialog presses its default button: the same card, saying so.
    chosen = {"Delete all history"};
    asked.clear();
    run(ComputerAction::connector({"mac-apps", "press_keys_in_app",
                                   R"({"app":"org.example.Browser","keys":["Return"]})", false}));
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].summary,
              "Press Return with \u201CDelete all history\u201D chosen in org.example.Browser");
}

// A press the gate let through that sent the card the person gave: held, then asked as a buy
// naming where it goes; the answer settles it. A press already approved as a buy lets it go
// without asking again.
TEST_F(ApprovalGuardTest, CardDetailsAPressSentGoOnlyAsAnApprovedBuy) {
    sendsCard = true;
    const auto done = ComputerAction::click(buttonLabelled("Done"));
    answer = ApprovalAnswer::declined();
    const GateOutcome declined = run(done);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, Approval::Kind::buy);
    EXPECT_EQ(asked[0].details,
              (std::vector<std::string>{"The page is sending the card details you gave",
                                        "Card details go to: https://pay.example"}));
    EXPECT_EQ(declined, GateOutcome::declined(asked[0]));
    EXPECT_EQ(settled, std::vector<bool>{false});

    answer = ApprovalAnswer::approvedByClick();
    EXPECT_EQ(run(done), GateOutcome::performed(Approval::Kind::buy));
    EXPECT_EQ(settled, (std::vector<bool>{false, true}));

    asked.clear();
    EXPECT_EQ(run(ComputerAction::click(buttonLabelled("Pay now"))),
              GateOutcome::performed(Approval::Kind::buy));
    EXPECT_EQ(asked.size(), 1u);  // the press's own card, not a second one
    EXPECT_EQ(settled, (std::vector<bool>{false, true, true}));
}

// A page that asked before it was left is left only with the person's yes: asked then, or on
// the card the typed text made ask before the press. A yes to leaving backs no claim.
TEST_F(ApprovalGuardTest, APageThatAsksBeforeItIsLeftIsLeftOnlyWithAYes) {
    asksToStay = true;
    const auto link = ComputerAction::click(ActionTarget{.role = "link", .label = "Home"});

    answer = ApprovalAnswer::declined();
    const GateOutcome stayed = run(link);
    ASSERT_NE(stayed.as<GateOutcome::Declined>(), nullptr);
    EXPECT_TRUE(Gatekeeper::isLeaving(stayed.as<GateOutcome::Declined>()->approval));
    EXPECT_EQ(left, 0);

    answer = ApprovalAnswer::approvedByClick();
    asked.clear();
    EXPECT_EQ(run(link), GateOutcome::performed());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(left, 1);

    // Asked before the press for the text typed there: not asked again when the page asks.
    context = ActionContext{.url = Url::parse("https://mail.example/compose")};
    context.typedUnsent = true;
    asked.clear();
    EXPECT_EQ(run(link), GateOutcome::performed());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().summary, "Leave this page? What you typed is lost");
    EXPECT_EQ(left, 2);
}

}  // namespace
}  // namespace tovin
