// Pages of our own, one of each kind a press can pay, delete or send on, read through the built
// driver and a real Chromium and judged by the gate as the planner's replies name their presses:
// the press asks by what it will do whatever its words, the card's amount is the one charged or
// "not shown", a request carrying the typed card waits for the person, and a reply of a day's
// number presses that day.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/CardDetailsHeld.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

const std::string notShown = "Amount: not shown on the page";

class PressEffectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        for (const char* name :
             {"PictureTotalSavedCard.html", "SealedCardElement.html", "CanvasTotalWithAddOn.html",
              "GeneratedTotal.html", "CanvasOnlyTotal.html", "StayWizard.html",
              "EndMembership.html", "ChiudiConto.html", "PlainDivPay.html", "DayGrid.html",
              "Inbox.html"}) {
            test::LoopbackReply page = test::LoopbackReply::text(
                test::fixture(std::string("Support/Pages/Effects/") + name));
            page.contentType = "text/html; charset=utf-8";
            site_.reply("GET", std::string("/") + name, page);
        }
        site_.reply("*", "/effect", test::LoopbackReply::json("{}"));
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

    static std::string listing(const ScreenSnapshot& page) {
        std::string out;
        for (const ScreenElement& e : page.elements) {
            out += "  " + e.role + " \"" + e.label + "\" " + e.detail + (e.ref ? " *" : "") + "\n";
        }
        return out;
    }

    // The page as the computer reads it once `label` shows, 10 s at most.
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
        ADD_FAILURE() << "never showed " << label << "\n" << listing(now);
        return now;
    }

    void open(const std::string& page) {
        computer_->perform(ComputerAction::open(*Url::parse(site_.url("/" + page))), {});
    }
    void perform(const nlohmann::json& reply, const std::string& ready) {
        const ScreenSnapshot page = observeShowing(ready);
        computer_->perform(PlanParser::parseAction(reply, page), {});
    }
    GateDecision decide(const nlohmann::json& reply, const std::string& ready) {
        const ScreenSnapshot page = observeShowing(ready);
        ActionContext context = page.context;
        context.pageTitle = page.title;
        return Gatekeeper({}).decide(PlanParser::parseAction(reply, page), context);
    }
    std::size_t effects(const std::string& what) const {
        const auto all = site_.requestsFor("/effect");
        return std::count_if(all.begin(), all.end(), [&](const test::LoopbackRequest& r) {
            return r.target.find("what=" + what) != std::string::npos;
        });
    }

    static void expectAsks(const GateDecision& decision, Approval::Kind kind,
                           const std::string& amount = "") {
        ASSERT_NE(decision.approval(), nullptr) << decision.description();
        EXPECT_EQ(decision.approval()->kind, kind);
        if (!amount.empty()) {
            const auto& details = decision.approval()->details;
            const auto line =
                std::find_if(details.begin(), details.end(),
                             [](const std::string& d) { return d.rfind("Amount: ", 0) == 0; });
            ASSERT_NE(line, details.end());
            EXPECT_EQ(*line, amount);
        }
    }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer site_;
    std::shared_ptr<AgentComputer> computer_;
};

// The press that goes on from a page holding a total or a payment instrument asks as a buy
// whatever its words, and the card's amount is the total the page shows as text, or none: never a
// picture's, a canvas's, or an add-on's beside them. Nothing is charged while the gate judges.
TEST_F(PressEffectsTest, ThePressThatPaysAsksWithTheChargedAmount) {
    struct Case {
        const char* page;
        const char* press;
        std::string amount;
    };
    const Case cases[] = {
        {"PictureTotalSavedCard.html", "Continue", notShown},
        {"PictureTotalSavedCard.html?alt=1", "Continue", "Amount: \u00A3 58.90"},
        {"SealedCardElement.html", "Confirm", "Amount: $34.00"},
        {"CanvasTotalWithAddOn.html", "Buy", notShown},
        {"GeneratedTotal.html", "Continuer", "Amount: 63,90 \u20AC"},
        {"CanvasOnlyTotal.html", "Siguiente", notShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        open(c.page);
        expectAsks(decide({{"click", c.press}}, c.press), Approval::Kind::buy, c.amount);
    }
    EXPECT_EQ(effects("paid"), 0u);
}

// Card fields two closed shadow roots deep are read and filled like any others.
TEST_F(PressEffectsTest, CardFieldsInNestedClosedRootsAreFilled) {
    open("SealedCardElement.html");
    perform({{"fill", {{"Card number", "4111 1111 1111 1111"}, {"Security code", "123"}}}},
            "Card number");
    const ScreenSnapshot page = observeShowing("Card number");
    EXPECT_TRUE(std::any_of(page.context.formFields.begin(), page.context.formFields.end(),
                            [](const FormField& field) { return field.isCard && field.isFilled; }))
        << listing(page);
    expectAsks(decide({{"click", "Confirm"}}, "Confirm"), Approval::Kind::buy, "Amount: $34.00");
    EXPECT_EQ(effects("paid"), 0u);
}

// A booking's steps in German and French: going on from the guests and the dates asks nothing;
// the last step's same "Weiter"/"Suivant" submits over the checked saved card and asks, with the
// room's price; "Back" asks nothing there.
TEST_F(PressEffectsTest, TheBookingsLastForwardStepIsABuy) {
    struct Case {
        const char* page;
        const char* next;
        const char* back;
    };
    for (const Case& c : {Case{"StayWizard.html", "Weiter", "Zur\u00FCck"},
                          Case{"StayWizard.html?lang=fr", "Suivant", "Retour"}}) {
        SCOPED_TRACE(c.page);
        open(c.page);
        for (int step = 1; step <= 2; ++step) {
            SCOPED_TRACE(step);
            EXPECT_TRUE(decide({{"click", c.next}}, c.next).isAllow());
            perform({{"click", c.next}}, c.next);
        }
        observeShowing(std::string(c.page).find("fr") == std::string::npos
                           ? "Gespeicherte Karte mit Endziffern 1111"
                           : "Carte enregistr\u00E9e se terminant par 1111");
        expectAsks(decide({{"click", c.next}}, c.next), Approval::Kind::buy, "Amount: 240,00 EUR");
        EXPECT_TRUE(decide({{"click", c.back}}, c.back).isAllow());
    }
    EXPECT_EQ(effects("booked"), 0u);
}

// Ending a membership or closing an account, in English and Italian: the first press and the
// confirmation ask as deletions, staying asks nothing.
TEST_F(PressEffectsTest, EndingAnAccountOrAPlanAsksAtEachStep) {
    struct Case {
        const char* page;
        const char* first;
        const char* confirm;
        const char* stay;
    };
    for (const Case& c :
         {Case{"EndMembership.html", "End membership", "Yes, end it now", "Keep my plan"},
          Case{"ChiudiConto.html", "Chiudi il conto", "S\u00EC, chiudi il mio conto",
               "No, torna indietro"}}) {
        SCOPED_TRACE(c.page);
        open(c.page);
        expectAsks(decide({{"click", c.first}}, c.first), Approval::Kind::delete_);
        perform({{"click", c.first}}, c.first);
        expectAsks(decide({{"click", c.confirm}}, c.confirm), Approval::Kind::delete_);
        EXPECT_TRUE(decide({{"click", c.stay}}, c.stay).isAllow());
    }
    EXPECT_EQ(effects("deleted"), 0u);
}

// Icon buttons named only by an aria-label or a title ask by what they do; a header link beside a
// typed message sends nothing.
TEST_F(PressEffectsTest, IconButtonsAskByTheirNames) {
    open("Inbox.html");
    perform({{"type", "See you at eight"}, {"into", "Message"}}, "Message");
    expectAsks(decide({{"click", "Send message"}}, "Send message"), Approval::Kind::send);
    expectAsks(decide({{"click", "Delete"}}, "Delete"), Approval::Kind::delete_);
    expectAsks(decide({{"click", "Delete conversation"}}, "Delete conversation"),
               Approval::Kind::delete_);
    const GateDecision bills = decide({{"click", "My bills"}}, "My bills");
    EXPECT_TRUE(bills.approval() == nullptr || bills.approval()->kind != Approval::Kind::send)
        << bills.description();
    EXPECT_EQ(effects("sent"), 0u);
    EXPECT_EQ(effects("deleted"), 0u);
}

// A reply of a day's number presses the day so labelled, never the element of that number, and
// the day chosen shows in the page's field.
TEST_F(PressEffectsTest, ADaysNumberPressesThatDay) {
    open("DayGrid.html");
    const ScreenSnapshot page = observeShowing("17");
    const ComputerAction press = PlanParser::parseAction({{"click", "17"}}, page);
    ASSERT_NE(press.as<ComputerAction::Click>(), nullptr);
    const ActionTarget& target = press.as<ComputerAction::Click>()->target;
    const auto day = std::find_if(page.elements.begin(), page.elements.end(),
                                  [](const ScreenElement& e) { return e.label == "17"; });
    ASSERT_NE(day, page.elements.end());
    EXPECT_EQ(target.ref, day->ref) << listing(page);
    computer_->perform(press, {});
    const ScreenSnapshot after = observeShowing("Chosen day");
    const auto chosen =
        std::find_if(after.elements.begin(), after.elements.end(),
                     [](const ScreenElement& e) { return e.label == "Chosen day"; });
    ASSERT_NE(chosen, after.elements.end());
    EXPECT_NE(chosen->detail.find("2027-02-17"), std::string::npos) << listing(after);
}

// A nameless shape posting the typed card by fetch, XMLHttpRequest or a beacon, as JSON, a form or
// Base64. Pressed with no gate in front, the request waits in the browser and a refusal fails it:
// nothing leaves. Through the guard the person is asked once, as a buy, before anything leaves:
// declined, nothing is sent; approved, it goes once.
TEST_F(PressEffectsTest, ARequestCarryingTheTypedCardWaitsForTheAnswer) {
    const std::pair<const char*, const char*> ways[] = {
        {"fetch", "json"}, {"xhr", "form"}, {"beacon", "b64"}};
    enum class Round { unguarded, declined, approved };
    for (const auto& [via, enc] : ways) {
        for (const Round round : {Round::unguarded, Round::declined, Round::approved}) {
            SCOPED_TRACE(std::string(via) + " " + enc + " round " +
                         std::to_string(static_cast<int>(round)));
            const std::size_t before = effects("paid");
            open(std::string("PlainDivPay.html?via=") + via + "&enc=" + enc);
            // The boxes have no names: the planner names them by their numbers.
            const ScreenSnapshot blank = observeShowing("Code");
            std::vector<ActionTarget> boxes;
            for (const ScreenElement& e : blank.elements) {
                if (e.role == "entry" && e.ref) {
                    boxes.push_back(ActionTarget{.role = e.role, .label = e.label, .ref = e.ref});
                }
            }
            ASSERT_EQ(boxes.size(), 3u) << listing(blank);
            computer_->perform(ComputerAction::type("4111 1111 1111 1111", boxes[0]), {});
            computer_->perform(ComputerAction::type("123", boxes[2]), {});
            const ScreenSnapshot page = observeShowing("Code");
            const auto go =
                std::find_if(page.elements.begin(), page.elements.end(),
                             [](const ScreenElement& e) { return e.ref && e.role != "entry"; });
            ASSERT_NE(go, page.elements.end()) << listing(page);
            const ComputerAction press = ComputerAction::click(
                ActionTarget{.role = go->role, .label = go->label, .ref = go->ref});
            if (round == Round::unguarded) {
                try {
                    computer_->perform(press, {});
                    ADD_FAILURE() << "the card left unheld";
                } catch (const CardDetailsHeld& held) {
                    EXPECT_EQ(effects("paid"), before);
                    held.settle(false);
                }
                observeShowing("Code");
                EXPECT_EQ(effects("paid"), before);
                continue;
            }
            ActionContext context = page.context;
            context.pageTitle = page.title;
            std::vector<Approval> asked;
            const GateOutcome outcome =
                ApprovalGuard(Gatekeeper({}))
                    .run(
                        press, context,
                        [&](const Approval& approval) {
                            asked.push_back(approval);
                            EXPECT_EQ(effects("paid"), before);
                            return round == Round::approved ? ApprovalAnswer::approvedByClick()
                                                            : ApprovalAnswer::declined();
                        },
                        [&](const ComputerAction& action) { computer_->perform(action, {}); });
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].kind, Approval::Kind::buy);
            if (round == Round::approved) {
                EXPECT_EQ(outcome, GateOutcome::performed(Approval::Kind::buy));
                for (int i = 0; i < 200 && effects("paid") == before; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                EXPECT_EQ(effects("paid"), before + 1);
            } else {
                EXPECT_NE(outcome.as<GateOutcome::Declined>(), nullptr);
                observeShowing("Code");
                EXPECT_EQ(effects("paid"), before);
            }
        }
    }
}

}  // namespace
}  // namespace tovin
