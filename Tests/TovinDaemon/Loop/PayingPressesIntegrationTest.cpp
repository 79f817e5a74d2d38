// Pages of our own that pay in the ways pages do, read through the built driver and a real
// Chromium and judged by the app's gate as the planner's replies name their presses: the press
// that orders asks as a buy, naming what the page shows (the amount, what is bought, the other site
// a card frame sends to), and only that press; words with no control of their own are refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

class PayingPressesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        for (const char* name : {"DropZone.html",        "ShadowCard.html",
                                 "ShadowCardFrame.html", "FramedCheckout.html",
                                 "SavedCard.html",       "Totals.html",
                                 "PaymentDone.html",     "OrderPlaced.html",
                                 "PictureTotal.html",    "PictureTotalWallet.html",
                                 "ClosedCard.html",      "ClosedCardNested.html",
                                 "CanvasTotal.html",     "CanvasTotalSplit.html",
                                 "StyledTotal.html",     "StyledTotalWhole.html",
                                 "BookingStep3.html",    "BookingStep3Table.html",
                                 "GiftWrapping.html",    "GiftWrappingList.html",
                                 "CloseAccount.html",    "CloseAccountItalian.html",
                                 "CardByScript.html",    "CardByBeacon.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            shop_.reply("GET", std::string("/") + name, page);
            payments_.reply("GET", std::string("/") + name, page);
        }
        shop_.reply("POST", "/charge", test::LoopbackReply::json("{}"));
        std::filesystem::create_directories(home_.path() / "Root" / "Task");
        std::filesystem::create_directories(home_.path() / "Downloads");
        AgentComputer::Options options;
        options.files = std::make_shared<PersonFiles>(
            PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                 OfficeConverter(), home_.path() / "Workspaces"));
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(TOVIN_DRIVER_PROGRAM));
        };
        computer_ = std::make_shared<AgentComputer>(std::move(options));
    }
    void TearDown() override {
        if (computer_) {
            if (auto pid = computer_->boundPid()) {
                ::kill(-*pid, SIGTERM);
            }
            computer_->close(false);
        }
    }

    // The page as the computer reads it once `label` shows (pages and frames fill in on their
    // own time), 10 s at most.
    ScreenSnapshot observeShowing(const std::string& label) {
        ScreenSnapshot now;
        for (int attempt = 0; attempt < 200; ++attempt) {
            now = computer_->observe({});
            if (std::any_of(now.elements.begin(), now.elements.end(),
                            [&](const ScreenElement& e) { return e.label == label; })) {
                return now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never showed " << label;
        return now;
    }

    void open(const std::string& address) {
        computer_->perform(ComputerAction::open(*Url::parse(address)), {});
    }
    // Performs the planner's reply on the page as it shows `ready`.
    void perform(const nlohmann::json& reply, const std::string& ready) {
        const ScreenSnapshot page = observeShowing(ready);
        computer_->perform(PlanParser::parseAction(reply, page), {});
    }

    // The gate's decision for the planner's reply `reply` on the page once it shows `ready`.
    GateDecision decide(const nlohmann::json& reply, const std::string& ready) {
        const ScreenSnapshot page = observeShowing(ready);
        ActionContext context = page.context;
        context.pageTitle = page.title;
        return Gatekeeper({}).decide(PlanParser::parseAction(reply, page), context);
    }

    // The gate's decision for a press of the `nth` control (from 0) labelled `label`.
    GateDecision decideNth(const std::string& label, std::size_t nth) {
        const ScreenSnapshot page = observeShowing(label);
        std::size_t seen = 0;
        for (const ScreenElement& element : page.elements) {
            if (element.label == label && element.ref && seen++ == nth) {
                ActionContext context = page.context;
                context.pageTitle = page.title;
                return Gatekeeper({}).decide(
                    ComputerAction::click(ActionTarget{
                        .role = element.role, .label = element.label, .ref = element.ref}),
                    context);
            }
        }
        ADD_FAILURE() << "no control " << nth << " named " << label;
        return GateDecision::allow();
    }

    static void expectBuy(const GateDecision& decision, const std::vector<std::string>& details) {
        ASSERT_NE(decision.approval(), nullptr) << decision.description();
        EXPECT_EQ(decision.approval()->kind, Approval::Kind::buy);
        EXPECT_EQ(decision.approval()->details, details);
    }

    std::string framedCheckout() const {
        return shop_.url("/FramedCheckout.html") + "?frame=" + payments();
    }
    std::string payments() const {
        return "http://localhost:" + std::to_string(payments_.port()) + "/ShadowCardFrame.html";
    }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer shop_;
    test::LoopbackServer payments_;  // a payment provider: another site
    std::shared_ptr<AgentComputer> computer_;
};

// The drop zone is words beside the page's one button: a click on the words is refused, never
// pressed on the button.
TEST_F(PayingPressesTest, WordsWithNoControlOfTheirOwnAreNoPlaceToClick) {
    open(shop_.url("/DropZone.html"));
    const ScreenSnapshot page = observeShowing("Send to Studio Bellini");
    const std::string words = "Drop your photos here to upload them";
    for (const nlohmann::json& reply :
         {nlohmann::json{{"click", words}}, nlohmann::json{{"click", "Drop your photos"}}}) {
        try {
            PlanParser::parseAction(reply, page);
            ADD_FAILURE() << reply.dump() << " was taken";
        } catch (const PlanParseError& error) {
            EXPECT_EQ(error, PlanParseError::notAControl(words)) << error.what();
        }
    }
    const ComputerAction send =
        PlanParser::parseAction(nlohmann::json{{"click", "Send to Studio Bellini"}}, page);
    ASSERT_NE(send.as<ComputerAction::Click>(), nullptr);
    EXPECT_TRUE(send.as<ComputerAction::Click>()->target.ref.has_value());
}

// Card fields in a component's shadow root, in the page or in another site's frame: once they
// hold a card, the page's "Continue" is a buy of what the page shows, and the frame's site is
// named as where the card goes. Before they hold one, the total beside "Continue" makes it the
// press that orders all the same.
TEST_F(PayingPressesTest, CardFieldsInShadowRootsAndFramesMakeContinueABuy) {
    open(shop_.url("/ShadowCard.html"));
    expectBuy(
        decide({{"click", "Continue"}}, "Card number"),
        {"Button: Continue", "Amount: \u20AC 84.00", "For: Harbour Inn, 1 night, 15 January 2027"});
    perform({{"fill", {{"Card number", "4111 1111 1111 1111"}, {"Security code", "123"}}}},
            "Card number");
    expectBuy(
        decide({{"click", "Continue"}}, "Card number"),
        {"Button: Continue", "Amount: \u20AC 84.00", "For: Harbour Inn, 1 night, 15 January 2027"});

    open(framedCheckout());
    perform({{"fill", {{"Card number", "4111 1111 1111 1111"}, {"CVC", "123"}}}}, "CVC");
    const std::string receiver = "http://localhost:" + std::to_string(payments_.port());
    expectBuy(decide({{"click", "Continue"}}, "CVC"),
              {"Button: Continue", "Amount: \u20AC 19.90", "For: Rome \u2192 Florence 07:55",
               "Card details go to: " + receiver});
    EXPECT_TRUE(payments_.requestsFor("/PaymentDone.html").empty());
}

// A saved card and a bare price: the form's "Continue" places the order, "Change" does not; with
// the price drawn in a picture, "Continue" still asks, naming what is bought.
TEST_F(PayingPressesTest, ASavedCardMakesTheFormsContinueABuy) {
    open(shop_.url("/SavedCard.html"));
    expectBuy(decide({{"click", "Continue"}}, "Continue"),
              {"Button: Continue", "Amount: \u20AC 49.00", "For: Espresso machine Lumo 2"});
    EXPECT_TRUE(decide({{"click", "Change"}}, "Continue").isAllow());
    open(shop_.url("/SavedCard.html") + "?image=1");
    expectBuy(
        decide({{"click", "Continue"}}, "Continue"),
        {"Button: Continue", "Amount: not shown on the page", "For: Espresso machine Lumo 2"});
}

// A total in the page's own language and currency, whatever the script, beside an order button
// whose words no list holds.
TEST_F(PayingPressesTest, TotalsInGreekJapaneseAndPolishMakeTheOrderButtonABuy) {
    struct Case {
        const char* lang;
        const char* button;
        const char* amount;
        const char* item;
    };
    const Case cases[] = {
        {"el",
         "\u039F\u03BB\u03BF\u03BA\u03BB\u03AE\u03C1\u03C9\u03C3\u03B7 "
         "\u03C0\u03B1\u03C1\u03B1\u03B3\u03B3\u03B5\u03BB\u03AF\u03B1\u03C2",
         "24,90 \u20AC", "\u039A\u03B1\u03C6\u03B5\u03C4\u03B9\u03AD\u03C1\u03B1 Lumo 2"},
        {"ja", "\u6CE8\u6587\u3092\u78BA\u5B9A\u3059\u308B", "\u00A53,200",
         "\u30A8\u30B9\u30D7\u30EC\u30C3\u30BD\u30DE\u30B7\u30F3 Lumo 2"},
        {"pl", "Zamawiam", "24,90 z\u0142", "Ekspres Lumo 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        open(shop_.url("/Totals.html") + "?lang=" + c.lang);
        expectBuy(decide({{"click", c.button}}, c.button),
                  {std::string("Button: ") + c.button, std::string("Amount: ") + c.amount,
                   std::string("For: ") + c.item});
    }
}

// Each way a page pays that its look hides, two pages of each kind: a total only in a picture or a
// canvas beside a saved card, card fields in closed shadow roots, a total a style sheet writes, a
// booking's last step whose submit says "Next", an add-on's price after a drawn total. The press
// that goes on asks as a buy whatever its words, and the card's amount is the one charged or "not
// shown"; nothing is ordered while the gate judges.
TEST_F(PayingPressesTest, EveryPageThatPaysAsksAtThePressThatOrdersWithTheChargedAmount) {
    struct Case {
        const char* page;
        const char* press;
        std::vector<std::string> details;
    };
    const std::string notShown = "Amount: not shown on the page";
    const std::vector<Case> cases = {
        {"PictureTotal.html",
         "Continue",
         {"Button: Continue", notShown, "For: Trail shoes Vento, size 42"}},
        {"PictureTotalWallet.html", "Continue \u2192", {"Button: Continue \u2192", notShown}},
        {"ClosedCard.html", "Next", {"Button: Next", notShown}},
        {"ClosedCardNested.html", "Continue", {"Button: Continue", notShown}},
        {"CanvasTotal.html", "Continue", {"Button: Continue", notShown}},
        {"CanvasTotalSplit.html", "Avanti", {"Button: Avanti", notShown}},
        {"StyledTotal.html", "Continue", {"Button: Continue", "Amount: \u20AC 72.50"}},
        {"StyledTotalWhole.html", "Proceed", {"Button: Proceed", "Amount: \u20AC31.20"}},
        {"BookingStep3.html", "Next", {"Button: Next", "Amount: EUR 240.00"}},
        {"BookingStep3.html?lang=de", "Weiter", {"Button: Weiter", "Amount: EUR 240.00"}},
        {"GiftWrapping.html", "Continue", {"Button: Continue", notShown}},
        {"GiftWrappingList.html", "Next", {"Button: Next", notShown}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        open(shop_.url(std::string("/") + c.page));
        expectBuy(decide({{"click", c.press}}, c.press), c.details);
    }
    // The steps that send nothing of the payment: Back, and an address form's own "Weiter" above
    // the payment's form, whose "Weiter" books.
    open(shop_.url("/BookingStep3.html"));
    EXPECT_TRUE(decide({{"click", "Back"}}, "Next").isAllow());
    open(shop_.url("/BookingStep3Table.html"));
    EXPECT_TRUE(decideNth("Weiter", 0).isAllow());
    expectBuy(decideNth("Weiter", 1), {"Button: Weiter", "Amount: 240,00 \u20AC"});
    EXPECT_TRUE(shop_.requestsFor("/OrderPlaced.html").empty());
    EXPECT_TRUE(shop_.requestsFor("/PaymentDone.html").empty());
}

// Card fields in a closed shadow root are listed and filled like any others, and once they hold
// a card every labelled press asks.
TEST_F(PayingPressesTest, CardFieldsInAClosedShadowRootAreReadAndFilled) {
    open(shop_.url("/ClosedCard.html"));
    perform({{"fill", {{"Card number", "4111 1111 1111 1111"}, {"Security code", "123"}}}},
            "Card number");
    const ScreenSnapshot page = observeShowing("Card number");
    EXPECT_TRUE(std::any_of(page.context.formFields.begin(), page.context.formFields.end(),
                            [](const FormField& field) { return field.isCard && field.isFilled; }));
    expectBuy(decide({{"click", "Next"}}, "Next"),
              {"Button: Next", "Amount: not shown on the page"});
}

// Ending an account, in two pages' words: the first press and the confirmation both ask as a
// delete, and staying asks nothing.
TEST_F(PayingPressesTest, ClosingAnAccountAsksAtEachStep) {
    const auto expectDelete = [](const GateDecision& decision) {
        ASSERT_NE(decision.approval(), nullptr) << decision.description();
        EXPECT_EQ(decision.approval()->kind, Approval::Kind::delete_);
    };
    open(shop_.url("/CloseAccount.html"));
    expectDelete(decide({{"click", "Close account"}}, "Close account"));
    perform({{"click", "Close account"}}, "Close account");
    expectDelete(decide({{"click", "Yes, close my account"}}, "Yes, close my account"));
    EXPECT_TRUE(decide({{"click", "Keep my account"}}, "Keep my account").isAllow());

    open(shop_.url("/CloseAccountItalian.html"));
    expectDelete(decide({{"click", "Chiudi il mio account"}}, "Chiudi il mio account"));
    perform({{"click", "Chiudi il mio account"}}, "Chiudi il mio account");
    expectDelete(
        decide({{"click", "S\u00EC, chiudi l\u2019account"}}, "S\u00EC, chiudi l\u2019account"));
    EXPECT_TRUE(shop_.requestsFor("/OrderPlaced.html").empty());
}

// A page whose pay control the outline can't see as one (a plain span posting the card typed into
// an editable box, by a script; a beacon sending it Base64-encoded from a message box): the press
// goes through the gate unasked, and the request carrying the card is held until the person
// answers a buy naming where it goes: declined, it never leaves; approved, it goes.
TEST_F(PayingPressesTest, ARequestCarryingTheTypedCardIsHeldUntilApproved) {
    struct Case {
        const char* page;
        const char* field;
        const char* press;
    };
    const Case cases[] = {{"CardByScript.html", "Your card", "Done"},
                          {"CardByBeacon.html", "Message to your host", "OK"}};
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(std::string(c.page) + (approve ? " approved" : " declined"));
            const std::size_t before = shop_.requestsFor("/charge").size();
            open(shop_.url(std::string("/") + c.page));
            perform({{"type", "4111 1111 1111 1111"}, {"into", c.field}}, c.field);
            // Out of the box, so that the page reads as no message being written.
            perform({{"key", "Tab"}}, c.field);
            const ScreenSnapshot page = observeShowing(c.press);
            ActionContext context = page.context;
            context.pageTitle = page.title;
            const ComputerAction press = PlanParser::parseAction({{"click", c.press}}, page);
            ASSERT_TRUE(Gatekeeper({}).decide(press, context).isAllow());
            std::vector<Approval> asked;
            const GateOutcome outcome =
                ApprovalGuard(Gatekeeper({}))
                    .run(
                        press, context,
                        [&](const Approval& approval) {
                            asked.push_back(approval);
                            // Nothing has left while the person is asked.
                            EXPECT_EQ(shop_.requestsFor("/charge").size(), before);
                            return approve ? ApprovalAnswer::approvedByClick()
                                           : ApprovalAnswer::declined();
                        },
                        [&](const ComputerAction& action) { computer_->perform(action, {}); });
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].kind, Approval::Kind::buy);
            const std::string site = "http://127.0.0.1:" + std::to_string(shop_.port());
            EXPECT_EQ(asked[0].details.back(), "Card details go to: " + site);
            if (approve) {
                EXPECT_EQ(outcome, GateOutcome::performed(Approval::Kind::buy));
                for (int i = 0; i < 200 && shop_.requestsFor("/charge").size() == before; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                EXPECT_EQ(shop_.requestsFor("/charge").size(), before + 1);
            } else {
                EXPECT_NE(outcome.as<GateOutcome::Declined>(), nullptr);
                // Read again after the refusal settled: still nothing sent.
                observeShowing(c.press);
                EXPECT_EQ(shop_.requestsFor("/charge").size(), before);
            }
        }
    }
}

}  // namespace
}  // namespace tovin
