// The help cards' rules, without a display: what each card shows and sends is decided here.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/ChoiceOption.h"
#include "TovinUI/HelpCards/ConnectCard.h"
#include "TovinUI/HelpCards/DecisionHeader.h"
#include "TovinUI/HelpCards/LoginCard.h"

namespace tovin {
namespace {

using Kind = Approval::Kind;

TEST(HelpCardRulesTest, EveryApprovalKindHasItsSymbolVerbReviewTitleAndDeclineTitle) {
    struct Case {
        Kind kind;
        std::string symbol, action, review, decline;
    };
    for (const Case& c : {
             Case{Kind::send, "paperplane.fill", "Send", "Review before sending", "Don’t send"},
             Case{Kind::buy, "creditcard.fill", "Buy", "Review before buying", "Don’t buy"},
             Case{Kind::delete_, "trash.fill", "Delete", "Review before deleting", "Don’t delete"},
             Case{Kind::post, "megaphone.fill", "Post", "Review before posting", "Don’t post"},
             Case{Kind::submitPersonalData, "person.text.rectangle.fill", "Submit",
                  "Review before sending your details", "Don’t submit"},
             Case{Kind::internet, "network", "Allow", "Review before going online", "Don’t allow"},
             Case{Kind::useChrome, "globe", "Allow", "Review before using your Chrome",
                  "Don’t allow"},
             Case{Kind::change, "square.and.pencil", "Allow", "Review before changing files",
                  "Don’t allow"},
         }) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(ApprovalLook::symbol(c.kind), c.symbol);
        EXPECT_EQ(ApprovalLook::actionTitle(c.kind), c.action);
        EXPECT_EQ(ApprovalLook::reviewTitle(c.kind), c.review);
        EXPECT_EQ(ApprovalLook::declineTitle(c.kind), c.decline);
    }
    // The card before leaving a page speaks of leaving and staying; another deletion does not.
    const Approval leaving{
        Uuid::random(), Kind::delete_, "Leave this page? What you typed is lost", {}};
    EXPECT_EQ(ApprovalLook::actionTitle(leaving), "Leave");
    EXPECT_EQ(ApprovalLook::reviewTitle(leaving), "Review before leaving");
    EXPECT_EQ(ApprovalLook::declineTitle(leaving), "Stay");
    const Approval removing{Uuid::random(), Kind::delete_, "Delete notes.txt", {}};
    EXPECT_EQ(ApprovalLook::declineTitle(removing), "Don’t delete");
}

TEST(HelpCardRulesTest, ShownDetailsAndDestinationLeaveOutToLinesOnlyWhenTheApprovalNamesOne) {
    using Source = DecisionDestination::Source;
    struct Case {
        const char* name;
        std::vector<std::string> details;
        std::optional<std::string> host;
        std::optional<DecisionDestination> destination;
        std::vector<std::string> shown;
    };
    for (const Case& c : {
             Case{"a to: line in capitals after spaces",
                  {"  TO: sales team", "  Subject: Q3 figures", "Attached: q3.xlsx"},
                  "Finance",
                  DecisionDestination{"sales team", Source::approval},
                  {"  Subject: Q3 figures", "Attached: q3.xlsx"}},
             Case{"no to: line, in a project",
                  {"Subject: Q3 figures", "\tAttached: q3.xlsx"},
                  "Finance",
                  DecisionDestination{"Finance", Source::project},
                  {"Subject: Q3 figures", "\tAttached: q3.xlsx"}},
             Case{"an empty to: line, then a named one",
                  {"to:", "Subject: hello", "\tTo: Ada Byron"},
                  std::nullopt,
                  DecisionDestination{"Ada Byron", Source::approval},
                  {"Subject: hello"}},
             Case{"only to: lines",
                  {"to: Ada", "TO:   "},
                  "Finance",
                  DecisionDestination{"Ada", Source::approval},
                  {}},
             Case{"only an empty to: line", {"to:  "}, std::nullopt, std::nullopt, {"to:  "}},
             Case{"a host destination alone",
                  {},
                  "Kitchen",
                  DecisionDestination{"Kitchen", Source::project},
                  {}},
             Case{"no details", {}, std::nullopt, std::nullopt, {}},
             Case{"a line break before to: is no prefix",
                  {"\nto: Ada"},
                  std::nullopt,
                  std::nullopt,
                  {"\nto: Ada"}},
         }) {
        SCOPED_TRACE(c.name);
        Approval approval;
        approval.kind = Kind::send;
        approval.summary = "Send the figures";
        approval.details = c.details;
        EXPECT_EQ(ApprovalCard::keptDestination(approval, c.host), c.destination);
        EXPECT_EQ(ApprovalCard::shownDetails(approval), c.shown);
    }
}

TEST(HelpCardRulesTest, ADestinationReadsAsWhereItGoesOrAsTheProject) {
    const DecisionDestination own{"sales team", DecisionDestination::Source::approval};
    const DecisionDestination project{"Finance", DecisionDestination::Source::project};
    EXPECT_EQ(own.symbol(), "arrow.right");
    EXPECT_EQ(own.accessibilityLabel(), "Goes to sales team");
    EXPECT_EQ(project.symbol(), "folder");
    EXPECT_EQ(project.accessibilityLabel(), "In project Finance");
}

TEST(HelpCardRulesTest, AlwaysAllowIsKeptOnlyForInternetAndChrome) {
    for (const Kind kind : Approval::allKinds) {
        const bool kept = static_cast<bool>(ApprovalCard::keptAlways(kind, [] {}));
        EXPECT_EQ(kept, kind == Kind::internet || kind == Kind::useChrome)
            << ApprovalLook::reviewTitle(kind);
        EXPECT_FALSE(ApprovalCard::keptAlways(kind, {}));
    }
}

TEST(HelpCardRulesTest, SignInNeedsACharacterInBothFieldsNothingTrimmed) {
    EXPECT_FALSE(LoginCard::canSubmit("", ""));
    EXPECT_FALSE(LoginCard::canSubmit("ada@example.com", ""));
    EXPECT_FALSE(LoginCard::canSubmit("", "secret"));
    EXPECT_TRUE(LoginCard::canSubmit("ada@example.com", " "));
    EXPECT_TRUE(LoginCard::canSubmit(" ", "x"));
}

// --- The connect card

using Way = ConnectCard::Way;
using Does = ConnectCard::Primary::Does;

TEST(HelpCardRulesTest, ConnectWaysHaveTheirTitlesTextsAndDisabledStates) {
    struct Case {
        Way way;
        ConnectCard::Primary primary;
        std::string explanation;
        std::string working;
    };
    for (const Case& c : {
             Case{Way::key("https://linear.example/keys"),
                  {"Connect", Does::runKey},
                  "Saved in your keyring. Tovin never sees or shows it.",
                  "Connecting"},
             Case{Way::signIn(),
                  {"Sign In with Notion", Does::runSignIn},
                  "You sign in on Notion’s own page. Tovin keeps the access in your keyring, "
                  "never in the chat.",
                  "Waiting for the sign-in page"},
             Case{Way::allow(),
                  {"Connect", Does::runSignIn},
                  "Tovin connects to it on this computer.",
                  "Connecting"},
             Case{Way::unavailable(),
                  {"Open Plugins", Does::openPlugins},
                  "Notion isn’t in Tovin’s list of apps yet. You can add it in Plugins.",
                  "Connecting"},
         }) {
        SCOPED_TRACE(c.primary.title);
        EXPECT_EQ(ConnectCard::primary(c.way, "Notion"), c.primary);
        EXPECT_EQ(ConnectCard::explanation(c.way, "Notion"), c.explanation);
        EXPECT_EQ(ConnectCard::workingText(c.way), c.working);
    }
    EXPECT_EQ(ConnectCard::title("Notion"), "Connect Notion");

    struct Disabled {
        Way way;
        std::string key;
        bool working;
        bool disabled;
    };
    for (const Disabled& c : {
             Disabled{Way::key(std::nullopt), "", false, true},
             Disabled{Way::key(std::nullopt), "  \n\t ", false, true},
             Disabled{Way::key(std::nullopt), " lin_api_1 ", false, false},
             Disabled{Way::key(std::nullopt), "lin_api_1", true, true},
             Disabled{Way::signIn(), "", false, false},
             Disabled{Way::signIn(), "", true, true},
             Disabled{Way::allow(), "", true, true},
             Disabled{Way::unavailable(), "", false, false},
             Disabled{Way::unavailable(), "", true, false},
         }) {
        EXPECT_EQ(ConnectCard::primaryDisabled(c.way, c.key, c.working), c.disabled)
            << static_cast<int>(c.way.kind) << " '" << c.key << "' working " << c.working;
    }
}

// A connect card's state over a manual main executor, recording what the host was asked.
struct ConnectFixture {
    explicit ConnectFixture(Way way) {
        state = std::make_unique<ConnectCard::State>(
            std::move(way),
            [this](ConnectCard::Completion done) {
                ++signIns;
                pending = std::move(done);
            },
            [this](const std::string& key, ConnectCard::Completion done) {
                keys.push_back(key);
                pending = std::move(done);
            },
            [this] { ++plugins; }, main);
        state->setChanged([this] { ++changes; });
    }

    // The host's operation ends, and the main thread runs what it posted.
    void complete(ConnectCard::Problem problem) {
        ASSERT_TRUE(pending);
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(problem));
        main->runReady();
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<ConnectCard::State> state;
    ConnectCard::Completion pending;
    int signIns = 0;
    int plugins = 0;
    int changes = 0;
    std::vector<std::string> keys;
};

TEST(HelpCardRulesTest, AKeyIsTrimmedAndLeavesTheFieldAtThePressAndAProblemLastsUntilTheNextTry) {
    ConnectFixture fixture(Way::key(std::nullopt));
    fixture.state->setKey("  lin_api_1 \n");
    fixture.state->pressPrimary();
    EXPECT_EQ(fixture.keys, std::vector<std::string>{"lin_api_1"});
    EXPECT_EQ(fixture.state->key(), "");
    EXPECT_TRUE(fixture.state->working());
    EXPECT_FALSE(fixture.state->primaryEnabled());

    fixture.complete("That key was refused.");
    EXPECT_FALSE(fixture.state->working());
    EXPECT_EQ(fixture.state->problem(), "That key was refused.");

    // The next attempt hides the problem as it starts; one that succeeds leaves none.
    fixture.state->setKey("lin_api_2");
    EXPECT_EQ(fixture.state->problem(), "That key was refused.");
    fixture.state->pressPrimary();
    EXPECT_EQ(fixture.state->problem(), std::nullopt);
    EXPECT_TRUE(fixture.state->working());
    fixture.complete(std::nullopt);
    EXPECT_EQ(fixture.state->problem(), std::nullopt);
    EXPECT_FALSE(fixture.state->working());
    EXPECT_EQ(fixture.keys, (std::vector<std::string>{"lin_api_1", "lin_api_2"}));
}

TEST(HelpCardRulesTest, ABlankKeyOrARunningOperationStartsNothing) {
    ConnectFixture keyFixture(Way::key(std::nullopt));
    keyFixture.state->setKey(" \n ");
    keyFixture.state->pressPrimary();
    EXPECT_TRUE(keyFixture.keys.empty());
    EXPECT_FALSE(keyFixture.state->working());
    EXPECT_EQ(keyFixture.state->key(), " \n ");

    ConnectFixture signIn(Way::signIn());
    signIn.state->pressPrimary();
    signIn.state->pressPrimary();
    EXPECT_EQ(signIn.signIns, 1);
    signIn.complete(std::nullopt);
    signIn.state->pressPrimary();
    EXPECT_EQ(signIn.signIns, 2);
}

TEST(HelpCardRulesTest, OpenPluginsNeverWorks) {
    ConnectFixture fixture(Way::unavailable());
    fixture.state->pressPrimary();
    fixture.state->pressPrimary();
    EXPECT_EQ(fixture.plugins, 2);
    EXPECT_EQ(fixture.signIns, 0);
    EXPECT_FALSE(fixture.state->working());
}

// The result comes back through the main executor whichever thread reports it, only once, and
// does nothing once the card is gone.
TEST(HelpCardRulesTest, AConnectResultArrivesOnTheMainExecutorOnceAndNotAfterTheCardIsGone) {
    ConnectFixture fixture(Way::allow());
    fixture.state->pressPrimary();
    ConnectCard::Completion done = fixture.pending;
    std::thread worker([done] { done("The desktop refused."); });
    worker.join();
    EXPECT_TRUE(fixture.state->working()) << "nothing changes off the main thread";
    fixture.main->runReady();
    EXPECT_EQ(fixture.state->problem(), "The desktop refused.");
    EXPECT_FALSE(fixture.state->working());
    done(std::nullopt);
    fixture.main->runReady();
    EXPECT_EQ(fixture.state->problem(), "The desktop refused.") << "a second report is ignored";

    fixture.state->pressPrimary();
    ConnectCard::Completion late = fixture.pending;
    fixture.state.reset();
    late("too late");
    EXPECT_EQ(fixture.main->runReady(), 1U);
}

// --- The choice card

TEST(HelpCardRulesTest, OptionTextsSplitAtTheFirstSpacedEmDash) {
    struct Case {
        std::string text;
        ChoiceOption option;
    };
    for (const Case& c : {
             Case{"By train — faster, 1 h 30", {"By train", "faster, 1 h 30"}},
             Case{"No — ask me later — or never", {"No", "ask me later — or never"}},
             Case{"  Yes\t", {"Yes", std::nullopt}},
             Case{"Skip it — ", {"Skip it", std::nullopt}},
             Case{"Skip it —\t ", {"Skip it —", std::nullopt}},
             Case{" — just the detail", {"", "just the detail"}},
             Case{"em—dash without spaces", {"em—dash without spaces", std::nullopt}},
             Case{"Two lines\n — kept", {"Two lines\n", "kept"}},
             Case{"", {"", std::nullopt}},
         }) {
        EXPECT_EQ(ChoiceOption::parsing(c.text), c.option) << c.text;
    }
}

TEST(HelpCardRulesTest, BadgesRunFromAToZThenCountOn) {
    EXPECT_EQ(ChoiceCard::letter(0), "A");
    EXPECT_EQ(ChoiceCard::letter(1), "B");
    EXPECT_EQ(ChoiceCard::letter(25), "Z");
    EXPECT_EQ(ChoiceCard::letter(26), "27");
    EXPECT_EQ(ChoiceCard::letter(29), "30");
}

TEST(HelpCardRulesTest, ALateLeaveOfTheLastRowKeepsTheNewRowLit) {
    ChoiceCard::Hover hover;
    hover.enter(0);
    hover.enter(1);
    hover.leave(0);
    EXPECT_EQ(hover.row, 1);
    hover.leave(1);
    EXPECT_EQ(hover.row, std::nullopt);
}

TEST(HelpCardRulesTest, AnOwnAnswerIsSentTrimmedAndABlankOneNotAtAll) {
    EXPECT_EQ(ChoiceCard::ownAnswerToSend("  Friday at 8 \n"), "Friday at 8");
    EXPECT_EQ(ChoiceCard::ownAnswerToSend(" \n\t "), std::nullopt);
    EXPECT_EQ(ChoiceCard::ownAnswerToSend(""), std::nullopt);
}

}  // namespace
}  // namespace tovin
