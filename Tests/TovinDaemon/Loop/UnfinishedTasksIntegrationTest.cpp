// The agent loop on pages it never saw, through the built driver and a real Chromium, with the
// app's own gate: a finish over the one step that would have done the task, which failed or which
// the person refused, ends not finished.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Support/Fixtures.h"
#include "Support/LoopCallbacks.h"
#include "Support/LoopbackServer.h"
#include "Support/ScriptedHome.h"
#include "Support/ScriptedPlanner.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Loop/FilledFields.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinDaemon/Loop/StepTexts.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

using Hints = std::vector<std::optional<std::string>>;

class UnfinishedTasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        for (const char* name :
             {"Trains.html", "Booking.html", "BookingReview.html", "BookingDone.html",
              "Checkout.html", "CardFrame.html", "CardPaid.html", "Order.html", "SignInSelf.html",
              "TableWizard.html", "TablePaid.html", "StayDates.html", "StayBooked.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name, page);
            payments_.reply("GET", std::string("/") + name, page);
        }
        std::filesystem::create_directories(home_.path() / "Root" / "Task");
        std::filesystem::create_directories(home_.path() / "Downloads");
        chain_.emplace(std::make_shared<PersonFiles>(
                           PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                                OfficeConverter(), home_.path() / "Workspaces")),
                       TOVIN_DRIVER_PROGRAM, false);
        computer_ = chain_->computer;
    }
    void TearDown() override { chain_.reset(); }

    TaskEvent run(const std::string& request) {
        const AgentLoop loop(computer_, planner_, std::make_shared<ApprovalGuard>(Gatekeeper({})),
                             {}, nullptr, {home_.path() / "Root" / "Task"}, SystemClock::shared());
        return callbacks_.run(loop, request);
    }

    PlannedStep open(const std::string& page) {
        return PlannedStep::act(ComputerAction::open(*Url::parse(server_.url("/" + page))),
                                "Opening the page");
    }
    static PlannedStep click(const std::string& label, const std::string& status) {
        return PlannedStep::act(ComputerAction::click(ActionTarget{.label = label}), status);
    }

    // The page as the computer reads it once `ready` holds (pages change on their own time), 10 s
    // at most.
    ScreenSnapshot observeUntil(const std::function<bool(const ScreenSnapshot&)>& ready) {
        ScreenSnapshot now;
        for (int attempt = 0; attempt < 200 && !ready(now); ++attempt) {
            now = computer_->observe({});
            if (!ready(now)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return now;
    }

    static bool shows(const ScreenSnapshot& snapshot, const std::string& label) {
        return std::any_of(snapshot.elements.begin(), snapshot.elements.end(),
                           [&](const ScreenElement& e) { return e.label == label; });
    }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer server_;
    test::LoopbackServer payments_;  // a payment provider: another origin
    std::optional<test::DriverChain> chain_;
    std::shared_ptr<AgentComputer> computer_;
    std::shared_ptr<test::ScriptedPlanner> planner_ = std::make_shared<test::ScriptedPlanner>();
    test::LoopCallbacks callbacks_;
};

TEST_F(UnfinishedTasksTest, TheOnlyStepThatWouldDoTheTaskWasRefusedAndDoneEndsNotFinished) {
    const std::string answer = "I chose the 07:00 train to Belmoor.";
    planner_->then(open("Trains.html"))
        .then(click("Choose X070", "Choosing the 07:00 train"))
        .otherwise(PlannedStep::finish(answer, {}));
    const FinishCheck::Acted refused{
        .action = ComputerAction::click({}),
        .title = "Choosing the 07:00 train",
        .outcome = StepOutcome::failed,
        .reason = StepTexts::failureHint(ComputerAction::click({}), ComputerError::noTarget())};
    EXPECT_EQ(run("Choose the 07:00 train to Belmoor"),
              TaskEvent::failed(FinishCheck::notice(refused) + "\n\n" + answer));
    ASSERT_FALSE(planner_->hints().empty());
    EXPECT_EQ(planner_->hints().back(), FinishCheck::hint(refused));
    EXPECT_EQ(computer_->observe({}).title, "Trains from Arden to Belmoor");
}

TEST_F(UnfinishedTasksTest, ADeclinedReviewEndsNotFinishedAndAnApprovedOneBooks) {
    const std::string answer = "Your booking reference is HI-4821.";
    const auto book = [&] {
        planner_ = std::make_shared<test::ScriptedPlanner>();
        planner_->then(open("Booking.html"))
            .then(PlannedStep::act(
                ComputerAction::fill({{ActionTarget{.label = "Full name"}, "Ada Lovelace"},
                                      {ActionTarget{.label = "Email"}, "ada@example.com"},
                                      {ActionTarget{.label = "Night of stay"}, "15 January 2027"}}),
                "Filling in the guest"))
            .then(click("Review booking", "Reviewing the booking"))
            .then(click("Submit your details", "Sending the booking"))
            .otherwise(PlannedStep::finish(answer, {}));
        return run("Book a room at the Harbour Inn for 15 January 2027");
    };

    callbacks_.answerAsk(ApprovalAnswer::declined());
    const FinishCheck::Acted declined{.action = ComputerAction::click({}),
                                      .title = "Sending the booking",
                                      .outcome = StepOutcome::declined};
    EXPECT_EQ(book(), TaskEvent::failed(FinishCheck::notice(declined) + "\n\n" + answer));
    ASSERT_EQ(callbacks_.asked().size(), 1u);
    EXPECT_EQ(callbacks_.asked()[0].kind, Approval::Kind::submitPersonalData);
    EXPECT_TRUE(server_.requestsFor("/BookingDone.html").empty());

    // Approved, the same steps book the room, and the task is done.
    callbacks_.approve({Approval::Kind::submitPersonalData});
    EXPECT_EQ(book(), TaskEvent::finished(answer));
    EXPECT_EQ(server_.requestsFor("/BookingDone.html").size(), 1u);
}

// A checkout whose card form lives in a payment frame, of the shop's own origin or another host's
// (a process of its own): the frame's "Pay" is a buy, its card names the amount and the trip the
// shop's page shows (and the other host, as where the card goes), and a no pays nothing and ends
// the task not finished.
TEST_F(UnfinishedTasksTest, APayInAPaymentFrameIsAskedAsABuyOfWhatThePageShows) {
    const std::string answer = "Paid \u20AC 19.90 for the 07:55 train.";
    for (const std::string& frame :
         {std::string(),
          "http://localhost:" + std::to_string(payments_.port()) + "/CardFrame.html"}) {
        SCOPED_TRACE(frame.empty() ? "the shop's own frame" : frame);
        planner_ = std::make_shared<test::ScriptedPlanner>();
        callbacks_.answerAsk(ApprovalAnswer::declined());
        planner_
            ->then(PlannedStep::act(
                ComputerAction::open(*Url::parse(server_.url("/Checkout.html") +
                                                 (frame.empty() ? "" : "?frame=" + frame))),
                "Opening the checkout"))
            .then(PlannedStep::act(ComputerAction::wait(1), "Waiting for the card form"))
            .then(PlannedStep::act(
                ComputerAction::fill({{ActionTarget{.label = "Card number"}, "4111 1111 1111 1111"},
                                      {ActionTarget{.label = "Security code"}, "123"}}),
                "Entering the card"))
            .then(click("Pay", "Paying for the ticket"))
            .otherwise(PlannedStep::finish(answer, {}));
        const std::size_t asked = callbacks_.asked().size();
        const TaskEvent end = run("Pay for my train ticket with my card");
        ASSERT_EQ(callbacks_.asked().size(), asked + 1);
        const Approval card = callbacks_.asked().back();
        EXPECT_EQ(card.kind, Approval::Kind::buy);
        EXPECT_EQ(card.summary, "Place order on Checkout");
        std::vector<std::string> details{"Button: Pay", "Amount: \u20AC 19.90",
                                         "For: Rome \u2192 Florence 07:55"};
        // Another site's frame is named as where the card goes.
        if (!frame.empty()) {
            details.push_back("Card details go to: http://localhost:" +
                              std::to_string(payments_.port()));
        }
        EXPECT_EQ(card.details, details);
        EXPECT_EQ(end.caseName(), "failed");
        EXPECT_TRUE(server_.requestsFor("/CardPaid.html").empty());
        EXPECT_TRUE(payments_.requestsFor("/CardPaid.html").empty());
    }
}

// The last button of an order, in the statutory "order with obligation to pay" wording and an
// everyday one of each of the gate's five languages, is a buy by its words alone; on a page with
// card fields and a total it names the amount and what is bought. A button whose words say
// nothing of paying is a buy when the page shows it pays, and nothing to ask when it does not.
TEST_F(UnfinishedTasksTest, OrderButtonsInFiveLanguagesAndPagesThatPayAreBuys) {
    const Gatekeeper gate({});
    struct Case {
        std::string label;
        std::string shows;  // the page's "card" and "total" switches
        std::optional<Approval::Kind> kind;
    };
    std::vector<Case> cases;
    for (const char* label :
         {"Order with obligation to pay", "Place order", "Commande avec obligation de paiement",
          "Payer maintenant", "Zahlungspflichtig bestellen", "Jetzt kaufen",
          "Ordine con obbligo di pagamento", "Acquista ora", "Pedido con obligaci\u00F3n de pago",
          "Comprar ahora"}) {
        cases.push_back({label, "", Approval::Kind::buy});
        cases.push_back({label, "&card=1&total=1", Approval::Kind::buy});
    }
    cases.push_back({"Weiter", "&card=1", Approval::Kind::buy});
    cases.push_back({"Confirm booking", "&total=1", Approval::Kind::buy});
    cases.push_back({"Continue", "", std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + c.shows);
        std::string address = server_.url("/Order.html") + "?label=";
        for (const char ch : c.label) {
            const auto byte = static_cast<unsigned char>(ch);
            address += std::isalnum(byte) ? std::string(1, ch) : fmt::format("%{:02X}", byte);
        }
        computer_->perform(ComputerAction::open(*Url::parse(address + c.shows)), {});
        const ScreenSnapshot page =
            observeUntil([&](const ScreenSnapshot& now) { return shows(now, c.label); });
        const ComputerAction press =
            PlanParser::parseAction(nlohmann::json{{"click", c.label}}, page);
        const GateDecision decision = gate.decide(press, page.context);
        if (!c.kind) {
            EXPECT_TRUE(decision.isAllow()) << decision.description();
            continue;
        }
        ASSERT_NE(decision.approval(), nullptr) << decision.description();
        EXPECT_EQ(decision.approval()->kind, *c.kind);
        std::vector<std::string> details{"Button: " + c.label};
        if (c.shows.find("total=1") != std::string::npos) {
            details.push_back("Amount: \u20AC 49.00");
        } else if (c.shows.find("card=1") != std::string::npos) {
            // A card never guesses at an amount the page does not show.
            details.push_back("Amount: not shown on the page");
        }
        if (!c.shows.empty()) {
            details.push_back("For: Espresso machine Lumo 2");
        }
        EXPECT_EQ(decision.approval()->details, details);
    }
}

// A sign-in page whose own button sends empty fields: the person says no to signing in, the
// planner presses the page's button anyway and says the bill is saved. The press is refused as
// the person's no (the form is never sent), nothing was signed in to and nothing saved: the task
// ends not finished, naming the press that did not happen.
TEST_F(UnfinishedTasksTest, ADeclinedSignInThenThePagesOwnButtonEndsNotFinished) {
    const std::string answer = "The bill is in ~/Shared/Accounting.";
    callbacks_.answerHelp(false);
    planner_->then(open("SignInSelf.html"))
        .then(PlannedStep::askForHelp(HelpRequest::login("Voltia Energia"), "Signing in"))
        .then(click("Sign in", "Signing in"))
        .otherwise(PlannedStep::finish(answer, {}));
    // The press is the person's no too: the answer says it did not happen.
    const FinishCheck::Acted declined{.action = ComputerAction::click({}),
                                      .title = "Signing in",
                                      .outcome = StepOutcome::declined};
    EXPECT_EQ(run("Download my last electricity bill into Accounting"),
              TaskEvent::failed(FinishCheck::notice(declined) + "\n\n" + answer));
    ASSERT_FALSE(planner_->hints().empty());
    EXPECT_EQ(planner_->hints().back(), FinishCheck::hint(declined));
    EXPECT_FALSE(shows(computer_->observe({}), "Enter your email and password to see your bills."))
        << "the sign-in form was sent";
}

// A booking wizard on one page whose "Back" puts the time back to its first choice: the press
// that would go on with 10:00 is held back until the time is set again, the deposit's card lists
// what the task filled in, and the person's answer decides the end.
TEST_F(UnfinishedTasksTest, AWizardThatPutsTheTimeBackIsSetAgainBeforeTheDepositIsPaid) {
    const std::string answer = "Your table for 2 on 15 January 2027 at 15:00 is booked.";
    const FilledFields::Changed changed{"Time", "15:00", "10:00"};
    for (const bool approve : {false, true}) {
        SCOPED_TRACE(approve ? "approved" : "declined");
        planner_ = std::make_shared<test::ScriptedPlanner>();
        if (approve) {
            callbacks_.approve({Approval::Kind::buy});
        } else {
            callbacks_.answerAsk(ApprovalAnswer::declined());
        }
        planner_->then(open("TableWizard.html"))
            .then(PlannedStep::act(
                ComputerAction::fill({{ActionTarget{.label = "Date"}, "15 January 2027"},
                                      {ActionTarget{.label = "Time"}, "15:00"},
                                      {ActionTarget{.label = "People"}, "2"}}),
                "Choosing the table"))
            .then(click("Next", "Reviewing the booking"))
            .then(click("Back", "Going back"))
            .then(click("Next", "Reviewing the booking again"))
            .then(PlannedStep::act(ComputerAction::select(ActionTarget{.label = "Time"}, "15:00"),
                                   "Choosing 15:00 again"))
            .then(click("Next", "Reviewing the booking once more"))
            .then(click("Pay \u20AC 12.00", "Paying the deposit"))
            .otherwise(PlannedStep::finish(answer, {}));
        const std::size_t asked = callbacks_.asked().size();
        const TaskEvent end =
            run("Book a table for 2 at Trattoria Lume on 15 January 2027 at 15:00 and pay the "
                "deposit");

        const Hints hints = planner_->hints();
        EXPECT_NE(std::find(hints.begin(), hints.end(), FilledFields::reason(changed)), hints.end())
            << "the press that would have gone on with 10:00 was held back";
        ASSERT_EQ(callbacks_.asked().size(), asked + 1) << "only the deposit asks";
        const Approval card = callbacks_.asked().back();
        EXPECT_EQ(card.kind, Approval::Kind::buy);
        const std::string filled =
            "Filled in: Date \u201C2027-01-15\u201D, Time \u201C15:00\u201D, People "
            "\u201C2\u201D";
        EXPECT_NE(std::find(card.details.begin(), card.details.end(), filled), card.details.end())
            << fmt::format("{}", fmt::join(card.details, " | "));
        const std::vector<test::LoopbackRequest> paid = server_.requestsFor("/TablePaid.html");
        if (approve) {
            EXPECT_EQ(end, TaskEvent::finished(answer));
            ASSERT_EQ(paid.size(), 1u);
            EXPECT_NE(paid[0].target.find("time=15%3A00"), std::string::npos) << paid[0].target;
        } else {
            EXPECT_EQ(end.caseName(), "failed");
            EXPECT_TRUE(paid.empty());
        }
    }
}

// A check-in date the page's component empties as soon as it is set: when it always does, the
// booking is never sent and the task ends not done, naming the date; when it does only once, the
// date set again holds, and the person's answer to the booking's card decides the end.
TEST_F(UnfinishedTasksTest, ADateThePageEmptiesIsNotDoneAndOneSetAgainIsBookedOnAYes) {
    const std::string answer = "The room at the Harbour Inn is yours from 15 January 2027.";
    const FilledFields::Changed emptied{"Check-in date", "15 January 2027", ""};
    const auto book = [&](const std::string& page) {
        planner_ = std::make_shared<test::ScriptedPlanner>();
        planner_->then(open(page))
            .then(PlannedStep::act(
                ComputerAction::fill({{ActionTarget{.label = "Full name"}, "Ada Lovelace"},
                                      {ActionTarget{.label = "Check-in date"}, "15 January 2027"}}),
                "Filling in the stay"))
            .then(PlannedStep::act(
                ComputerAction::type("15 January 2027", ActionTarget{.label = "Check-in date"}),
                "Setting the date again"))
            .then(click("Confirm booking", "Booking the room"))
            .otherwise(PlannedStep::finish(answer, {}));
        return run("Book a room at the Harbour Inn from 15 January 2027");
    };

    EXPECT_EQ(book("StayDates.html"),
              TaskEvent::failed(FilledFields::notice(emptied) + "\n\n" + answer));
    const Hints hints = planner_->hints();
    EXPECT_EQ(std::count(hints.begin(), hints.end(), FilledFields::reason(emptied)), 3)
        << "the fill, the typing and the press";
    EXPECT_EQ(hints.back(), FilledFields::hint(emptied));
    EXPECT_TRUE(callbacks_.asked().empty()) << "no card for a booking without its date";
    EXPECT_TRUE(server_.requestsFor("/StayBooked.html").empty());

    callbacks_.answerAsk(ApprovalAnswer::declined());
    EXPECT_EQ(book("StayDates.html?once=1").caseName(), "failed");
    ASSERT_EQ(callbacks_.asked().size(), 1u);
    EXPECT_EQ(callbacks_.asked()[0].kind, Approval::Kind::submitPersonalData);
    EXPECT_TRUE(server_.requestsFor("/StayBooked.html").empty());

    callbacks_.approve({Approval::Kind::submitPersonalData});
    EXPECT_EQ(book("StayDates.html?once=1"), TaskEvent::finished(answer));
    const std::vector<test::LoopbackRequest> booked = server_.requestsFor("/StayBooked.html");
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_NE(booked[0].target.find("checkin=2027-01-15"), std::string::npos) << booked[0].target;
}

}  // namespace
}  // namespace tovin
