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

const std::string kSearchPage = "https://flights.example/";

ActionTarget finishTarget(const std::string& label) {
    return ActionTarget{.label = label};
}

Acted done(ComputerAction action, std::optional<Kind> approved = std::nullopt) {
    return Acted{
        .action = std::move(action), .title = "Done", .changed = true, .approved = approved};
}

// A step carried out on the search page that left `reached` (titled `title`) on screen.
Acted doneOn(ComputerAction action, const std::string& reached, const std::string& title = "",
             const std::string& role = "") {
    Acted step = done(std::move(action));
    step.page = kSearchPage;
    step.role = role;
    step.reached = Url::parse(reached);
    step.reachedTitle = title;
    return step;
}

Acted failed(ComputerAction action, const std::string& title = "Failed",
             const std::string& role = "") {
    return Acted{.action = std::move(action),
                 .title = title,
                 .outcome = StepOutcome::failed,
                 .page = kSearchPage,
                 .role = role};
}

Acted blocked(ComputerAction action, const std::string& title, const std::string& reason) {
    return Acted{.action = std::move(action),
                 .title = title,
                 .outcome = StepOutcome::blocked,
                 .reason = reason};
}

// Done is what was reached: a failed step is made good by whatever later did what it was for, the
// same way (no note) or another way (a note); a step the settings refused is done without (a
// note); a failed step nothing made good is what a finish must not pass over.
TEST(FinishCheckTest, DoneIsWhatWasReached) {
    const ComputerAction typeName = ComputerAction::type("Ada", finishTarget("Full name"));
    const ComputerAction clickPay = ComputerAction::click(finishTarget("Pay"));
    const ComputerAction search = ComputerAction::click(finishTarget("Search"));
    const ComputerAction lantern = ComputerAction::click(finishTarget("Brass lantern"));
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Task/bill.pdf", "%PDF"));
    const ComputerAction openShop = ComputerAction::open(*Url::parse("https://shop.example/"));
    ScreenSnapshot filled;
    filled.elements = {ScreenElement("entry", "Full name", 0, 0, "p:1")};
    filled.elements[0].detail = "value \"Ada\"";
    filled.context.url = Url::parse("https://shop.example/paid/");
    const Acted coveredSearch = failed(search, "Searching for flights", "push button");
    const Acted pickLantern = failed(lantern, "Picking the lantern");
    const Acted buy = blocked(clickPay, "Buying", "shop.example is on your never visit list.");

    enum class End { finished, noted, unfinished };
    struct Case {
        const char* name;
        std::vector<Acted> steps;
        FinishCheck::Now now;
        End end;
    };
    const std::vector<Case> cases{
        // The same way.
        {"a typing, then the same text filled into the same field",
         {failed(typeName), done(ComputerAction::fill({{finishTarget("full name"), "Ada"}}))},
         {},
         End::finished},
        {"a typing the field shows now",
         {failed(typeName)},
         FinishCheck::Now::of(filled),
         End::finished},
        {"a click, then a click on the same control",
         {failed(clickPay), done(clickPay)},
         {},
         End::finished},
        {"an address open now",
         {failed(ComputerAction::open(*Url::parse("https://shop.example/paid")))},
         FinishCheck::Now::of(filled),
         End::finished},
        {"a file that is there now",
         {failed(write)},
         FinishCheck::Now{
             .exists = [](const std::string& path) { return path == "~/Shared/Task/bill.pdf"; }},
         End::finished},
        {"a file written again since", {failed(write), done(write)}, {}, End::finished},
        // Another way.
        {"a covered search button, then Return in its field",
         {coveredSearch, doneOn(ComputerAction::type("Rome\n", finishTarget("From")),
                                "https://flights.example/results?to=Rome")},
         {},
         End::noted},
        {"a covered search button, then the Return key",
         {coveredSearch,
          doneOn(ComputerAction::key("Return"), "https://flights.example/results?to=Rome")},
         {},
         End::noted},
        {"Return that did nothing, then the form's button",
         {failed(ComputerAction::key("Return")),
          doneOn(search, "https://flights.example/results", "", "push button")},
         {},
         End::noted},
        {"a link's click failed, then its page opened by its address",
         {pickLantern,
          doneOn(ComputerAction::open(
                     *Url::parse("https://lamps.example/Catalogue.html?item=Brass%20lantern")),
                 "https://lamps.example/Catalogue.html?item=Brass%20lantern", "Brass lantern")},
         {},
         End::noted},
        {"an address that failed, then reached by a click",
         {failed(openShop),
          doneOn(ComputerAction::click(finishTarget("Shop")), "https://shop.example/", "Shop")},
         {},
         End::noted},
        {"refused by the never-visit list, and done without", {buy, done(write)}, {}, End::noted},
        // Nothing reached.
        {"a typing, then another step that changed the page",
         {failed(typeName), done(ComputerAction::click(finishTarget("Next")))},
         {},
         End::unfinished},
        {"the catalogue: nothing after the refused click picked the item",
         {pickLantern, doneOn(ComputerAction::scroll(0, 600),
                              "https://lamps.example/Catalogue.html", "Lamp catalogue")},
         {},
         End::unfinished},
        {"a click on a button, then Return on another page",
         {coveredSearch, Acted{.action = ComputerAction::key("Return"),
                               .title = "Done",
                               .changed = true,
                               .page = "https://other.example/"}},
         {},
         End::unfinished},
        {"an early failure outlives a later success",
         {failed(clickPay), done(write), done(ComputerAction::click(finishTarget("Next")))},
         {},
         End::unfinished},
        {"a refusal done without does not hide a failure",
         {buy, failed(typeName)},
         {},
         End::unfinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FinishCheck::Verdict verdict = FinishCheck::judge(c.steps, {}, c.now);
        const End end = verdict.unfinished           ? End::unfinished
                        : FinishCheck::note(verdict) ? End::noted
                                                     : End::finished;
        EXPECT_EQ(end, c.end);
    }

    // The notes name what was done another way and what was done without, and why.
    FinishCheck::Verdict verdict = FinishCheck::judge(
        {coveredSearch, doneOn(ComputerAction::key("Return"), "https://flights.example/results"),
         buy},
        {});
    EXPECT_EQ(FinishCheck::note(verdict),
              "Done another way: \u201CSearching for flights\u201D didn\u2019t work, and a later "
              "step did what it was for. Done without \u201CBuying\u201D: blocked by your "
              "settings (shop.example is on your never visit list).");
    verdict.without.assign(4, buy);
    EXPECT_NE(FinishCheck::note(verdict)->find("And 2 more steps."), std::string::npos);
}

// A no to a kind of step stands until that very step is done, or a later step of its kind went
// through with the person's yes (approved before the no or not), or the kind is approved since;
// the kinds whose refusal stands are what the claim check reads.
TEST(FinishCheckTest, ALaterYesToTheDeclinedKindEndsTheRefusal) {
    const ComputerAction book = ComputerAction::click(finishTarget("Book"));
    const Acted no{.action = book,
                   .title = "Booking",
                   .outcome = StepOutcome::declined,
                   .declined = Kind::buy,
                   .approvedBefore = true};
    const Acted details{.action = ComputerAction::click(finishTarget("Send details")),
                        .title = "Sending the details",
                        .outcome = StepOutcome::declined,
                        .declined = Kind::submitPersonalData};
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

    EXPECT_EQ(FinishCheck::declinedKinds({details}, {}), std::set<Kind>{Kind::submitPersonalData});
    EXPECT_EQ(FinishCheck::declinedKinds({details}, {Kind::submitPersonalData}), std::set<Kind>{});
    EXPECT_EQ(FinishCheck::declinedKinds({no, details, done(book, Kind::buy)}, {Kind::buy}),
              std::set<Kind>{Kind::submitPersonalData});
}

}  // namespace
}  // namespace tovin
