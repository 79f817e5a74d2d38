#include "TovinDaemon/Loop/FinishCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovin {
namespace {

using FinishCheck::Acted;
using Kind = Approval::Kind;

ActionTarget finishTarget(const std::string& label) {
    return ActionTarget{.label = label};
}

Acted done(ComputerAction action, std::optional<Kind> approved = std::nullopt) {
    return Acted{
        .action = std::move(action), .title = "Done", .changed = true, .approved = approved};
}

Acted failed(ComputerAction action) {
    return Acted{.action = std::move(action), .title = "Failed", .outcome = StepOutcome::failed};
}

// A failed step is made good only by a step that does what it was for, or by the screen showing
// it done; any other change is no proof.
TEST(FinishCheckTest, AFailedStepIsMadeGoodOnlyByDoingWhatItWasFor) {
    const ComputerAction typeName = ComputerAction::type("Ada", finishTarget("Full name"));
    const ComputerAction clickPay = ComputerAction::click(finishTarget("Pay"));
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Task/bill.pdf", "%PDF"));
    ScreenSnapshot filled;
    filled.elements = {ScreenElement("entry", "Full name", 0, 0, "p:1")};
    filled.elements[0].detail = "value \"Ada\"";
    filled.context.url = Url::parse("https://shop.example/paid/");
    struct Case {
        const char* name;
        std::vector<Acted> steps;
        FinishCheck::Now now;
        bool finished;
    };
    const std::vector<Case> cases{
        {"a typing, then another step that changed the page",
         {failed(typeName), done(ComputerAction::click(finishTarget("Next")))},
         {},
         false},
        {"a typing, then the same text filled into the same field",
         {failed(typeName), done(ComputerAction::fill({{finishTarget("full name"), "Ada"}}))},
         {},
         true},
        {"a typing the field shows now", {failed(typeName)}, FinishCheck::Now::of(filled), true},
        {"a click, then a click on the same control", {failed(clickPay), done(clickPay)}, {}, true},
        {"a click, then Return instead",
         {failed(clickPay), done(ComputerAction::key("Return"))},
         {},
         false},
        {"an address open now",
         {failed(ComputerAction::open(*Url::parse("https://shop.example/paid")))},
         FinishCheck::Now::of(filled),
         true},
        {"a file that is there now",
         {failed(write)},
         FinishCheck::Now{
             .exists = [](const std::string& path) { return path == "~/Shared/Task/bill.pdf"; }},
         true},
        {"a file written again since", {failed(write), done(write)}, {}, true},
        {"an early failure outlives a later success",
         {failed(clickPay), done(write), done(ComputerAction::click(finishTarget("Next")))},
         {},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!FinishCheck::unfinished(c.steps, {}, c.now).has_value(), c.finished) << c.name;
    }
}

// A no to a kind of step stands until that very step is done, or a later step of its kind went
// through with the person's yes (approved before the no or not), or the kind is approved since.
TEST(FinishCheckTest, ALaterYesToTheDeclinedKindEndsTheRefusal) {
    const ComputerAction book = ComputerAction::click(finishTarget("Book"));
    const Acted no{.action = book,
                   .title = "Booking",
                   .outcome = StepOutcome::declined,
                   .declined = Kind::buy,
                   .approvedBefore = true};
    const Acted signIn{
        .action = std::nullopt, .title = "Sign in to a.example", .outcome = StepOutcome::declined};
    EXPECT_EQ(FinishCheck::unfinished({no}, {Kind::buy}), no);
    EXPECT_EQ(
        FinishCheck::unfinished({no, done(ComputerAction::key("Return"), Kind::buy)}, {Kind::buy}),
        std::nullopt);
    EXPECT_EQ(
        FinishCheck::unfinished({no, done(ComputerAction::key("Return"), Kind::send)}, {Kind::buy}),
        no);
    EXPECT_EQ(FinishCheck::unfinished({no, done(book)}, {}), std::nullopt);
    // A declined sign-in stands over whatever the page's own buttons did after it.
    EXPECT_EQ(
        FinishCheck::unfinished({signIn, done(ComputerAction::click(finishTarget("Sign in")))}, {}),
        signIn);
    EXPECT_EQ(
        FinishCheck::notice(signIn),
        "Not done: you said no to \u201CSign in to a.example\u201D, so it didn\u2019t happen. "
        "Check before relying on the answer below.");
}

}  // namespace
}  // namespace tovin
