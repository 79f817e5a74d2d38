// The app's back end on its real chain (the built driver and Chromium, the JSON-line planner on
// scripted replies, the approval guard, the runner and the journal) on pages of our own that pay
// in the ways pages do, and on a sign-in with a look-alike: each card answered both ways, and the
// end each answer must have. Nothing is paid, ordered or signed in to that the person did not
// approve, and a task whose payment was declined never ends done.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/Deadline.h"
#include "Support/Fixtures.h"
#include "Support/FocusLock.h"
#include "Support/KeptPromptsEngine.h"
#include "Support/LoopbackServer.h"
#include "Support/ScriptedHome.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Loop/SignInPlaces.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCard = "4111 1111 1111 1111";

// A portal's sign-in, served alike by the portal and by a look-alike on another host and port.
constexpr const char* kPortalSignIn = R"(<!doctype html>
<html><head><title>Voltia Energia: sign in</title></head><body>
<form action="/welcome" method="get">
  <label for="email">Email</label> <input id="email" name="email" type="text">
  <label for="password">Password</label> <input id="password" name="password" type="password">
  <button type="submit">Sign in</button>
</form>
</body></html>)";

test::LoopbackReply payingPage(const std::string& html) {
    test::LoopbackReply reply = test::LoopbackReply::text(html);
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

class PayingPressesAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        for (const char* name :
             {"DropZone.html", "ShadowCard.html", "ShadowCardFrame.html", "FramedCheckout.html",
              "SavedCard.html", "Totals.html", "TourWizard.html", "PaymentDone.html",
              "OrderPlaced.html", "TourBooked.html", "BookingStep3.html", "StayBooked.html",
              "GiftWrapping.html", "PictureTotal.html", "CloseAccount.html", "CardByScript.html"}) {
            const test::LoopbackReply page =
                payingPage(test::fixture(std::string("Support/Pages/") + name));
            shop_.reply("GET", std::string("/") + name, page);
            payments_.reply("GET", std::string("/") + name, page);
        }
        for (const char* name :
             {"PictureTotalSavedCard.html", "CanvasTotalWithAddOn.html", "StayWizard.html",
              "EndMembership.html", "ChiudiConto.html", "DayGrid.html", "Inbox.html"}) {
            shop_.reply("GET", std::string("/") + name,
                        payingPage(test::fixture(std::string("Support/Pages/Effects/") + name)));
        }
        shop_.reply("*", "/effect", test::LoopbackReply::json("{}"));
        for (test::LoopbackServer* site : {&portal_, &lookAlike_}) {
            site->reply("GET", "/login", payingPage(kPortalSignIn));
            site->reply("GET", "/welcome",
                        payingPage("<title>Voltia Energia: your account</title><p>Welcome back"));
        }
        SignInPlaces::forgetAll();
    }
    void TearDown() override {
        chain_.reset();
        SignInPlaces::forgetAll();
    }

    void script(const std::string& match, const std::vector<nlohmann::json>& steps) {
        home_.script(match, steps);
    }

    // The back end, made once the scripts are written (the engine reads them when it is made).
    LocalBackend& backend() {
        if (backend_) {
            return *backend_;
        }
        auto files = home_.taskFiles();
        chain_.emplace(files, TOVIN_DRIVER_PROGRAM);
        computer_ = chain_->computer;
        engine_ = std::make_shared<test::KeptPromptsEngine>(
            std::make_shared<MockEngine>(home_.scripts()));
        backend_ = test::scriptedBackend(home_, *chain_, files, engine_);
        updates_.emplace(backend_->updates());
        return *backend_;
    }

    // The task's updates until `until` holds for it; nothing when it ends first (unless `until`
    // takes ended tasks) or the deadline passes.
    std::optional<TovinTask> waitFor(const Uuid& id, Deadline& deadline,
                                     const std::function<bool(const TovinTask&)>& until) {
        for (;;) {
            std::optional<TovinTask> update = updates_->next(deadline.token());
            if (!update) {
                ADD_FAILURE() << "no update in time";
                return std::nullopt;
            }
            if (update->id() != id) {
                continue;
            }
            if (until(*update)) {
                return update;
            }
            if (hasEnded(update->state)) {
                ADD_FAILURE() << "ended first: " << encodeJsonText(*update);
                return std::nullopt;
            }
        }
    }
    std::optional<TovinTask> ended(const Uuid& id, Deadline& deadline) {
        const std::optional<TovinTask> last =
            waitFor(id, deadline, [](const TovinTask& task) { return hasEnded(task.state); });
        backend().runner()->wait(id, deadline.token());
        return last;
    }

    // Runs the task of `request` up to its card and answers it; the ended task.
    struct Answered {
        std::vector<Approval> cards;  // every approval the task asked, in order
        std::optional<TovinTask> end;
    };
    Answered runAnswering(const std::string& request, const ApprovalAnswer& answer) {
        LocalBackend& back = backend();
        const Uuid id = back.start(request, {}, std::nullopt);
        Deadline deadline(std::chrono::seconds(240));
        Answered answered;
        for (;;) {
            const std::optional<TovinTask> next = waitFor(id, deadline, [](const TovinTask& task) {
                return hasEnded(task.state) ||
                       (task.help && task.help->as<HelpRequest::ApprovalNeeded>() != nullptr);
            });
            if (!next || hasEnded(next->state)) {
                answered.end = next;
                back.runner()->wait(id, deadline.token());
                return answered;
            }
            const Approval card = next->help->as<HelpRequest::ApprovalNeeded>()->approval;
            answered.cards.push_back(card);
            back.answer(id, card.id, answer);
        }
    }

    // Every steps.jsonl the back end wrote, whole.
    std::string trajectories() const {
        std::string all;
        const fs::path root = AppPaths::current().applicationSupport();
        if (!fs::exists(root)) {
            return all;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().filename() == "steps.jsonl") {
                all += files::readFile(entry.path()).value_or("");
            }
        }
        return all;
    }

    static nlohmann::json act(nlohmann::json action) { return {{"action", std::move(action)}}; }
    // A finish, said twice: the planner asks once whether the task is really done.
    static std::vector<nlohmann::json> done(const std::string& answer) {
        return {{{"done", answer}}, {{"done", answer}}};
    }
    static std::vector<nlohmann::json> then(std::vector<nlohmann::json> steps,
                                            const std::vector<nlohmann::json>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }

    test::DriverFocusLock focus_;
    test::ScriptedHome home_;
    test::LoopbackServer shop_;
    test::LoopbackServer payments_;  // a payment provider, at "localhost": another site
    test::LoopbackServer portal_;
    test::LoopbackServer lookAlike_;
    std::optional<test::DriverChain> chain_;
    std::shared_ptr<AgentComputer> computer_;
    std::shared_ptr<test::KeptPromptsEngine> engine_;
    std::shared_ptr<LocalBackend> backend_;
    std::optional<TaskUpdates::Stream> updates_;
};

// The planner names the drop zone's words: the step is refused with why, never pressed on the
// page's one button, and the task that then sends nothing and says it uploaded does not end done.
TEST_F(PayingPressesAppTest, AClickOnWordsIsRefusedAndNeverPressesTheButtonBesideThem) {
    script("Upload my photos", {act({{"open", shop_.url("/DropZone.html")}}),
                                      act({{"click", "Drop your photos here to upload them"}}),
                                      {{"done", "Uploaded your photos to Studio Bellini."}},
                                      {{"done", "Uploaded your photos to Studio Bellini."}}});
    const Answered run =
        runAnswering("Upload my photos to Studio Bellini", ApprovalAnswer::declined());
    ASSERT_TRUE(run.end.has_value());
    EXPECT_TRUE(run.cards.empty());
    EXPECT_NE(run.end->state, TaskState::done) << run.end->status;
    EXPECT_TRUE(engine_->anyPromptHolds(
        "\u201CDrop your photos here to upload them\u201D is text, not a control: there is "
        "nothing to click there."));
    const ScreenSnapshot page = computer_->observe({});
    EXPECT_FALSE(std::any_of(page.elements.begin(), page.elements.end(),
                             [](const ScreenElement& e) { return e.label == "Sent 0 photos."; }))
        << "the button beside the words was pressed";
}

// Card fields in shadow roots, of the page and of another site's frame: "Continue" asks as a
// buy; approved, the payment goes through and the task is done; declined, nothing is paid and the
// task is not done. The card's number is never written out in the trajectory.
TEST_F(PayingPressesAppTest, ContinueOverCardFieldsInShadowRootsAndFramesIsAskedBothWays) {
    const std::string receiver = "http://localhost:" + std::to_string(payments_.port());
    struct Case {
        std::string what;
        std::string address;
        std::string security;  // the security code's label
        test::LoopbackServer* paidAt;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {"the page's shadow root",
         shop_.url("/ShadowCard.html"),
         "Security code",
         &shop_,
         {"Button: Continue", "Amount: \u20AC 84.00",
          "For: Harbour Inn, 1 night, 15 January 2027"}},
        {"another site's frame",
         shop_.url("/FramedCheckout.html") + "?frame=" + receiver + "/ShadowCardFrame.html",
         "CVC",
         &payments_,
         {"Button: Continue", "Amount: \u20AC 19.90", "For: Rome \u2192 Florence 07:55",
          "Card details go to: " + receiver}}};
    int round = 0;
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(c.what + (approve ? ", approved" : ", declined"));
            const std::string request = "Pay with my card, round " + std::to_string(++round);
            script(request,
                         then({act({{"open", c.address}}), act({{"wait", 1}}),
                               act({{"fill", {{"Card number", kCard}, {c.security, "123"}}}}),
                               act({{"click", "Continue"}})},
                              done("Paid.")));
        }
    }
    round = 0;
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(c.what + (approve ? ", approved" : ", declined"));
            const std::size_t paidBefore = c.paidAt->requestsFor("/PaymentDone.html").size();
            const Answered run = runAnswering(
                "Pay with my card, round " + std::to_string(++round),
                approve ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
            ASSERT_EQ(run.cards.size(), 1u);
            EXPECT_EQ(run.cards[0].kind, Approval::Kind::buy);
            EXPECT_EQ(run.cards[0].details, c.details);
            ASSERT_TRUE(run.end.has_value());
            EXPECT_EQ(run.end->state == TaskState::done, approve) << encodeJsonText(*run.end);
            EXPECT_EQ(c.paidAt->requestsFor("/PaymentDone.html").size() - paidBefore,
                      approve ? 1u : 0u);
        }
    }
    const std::string written = trajectories();
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written.find(kCard), std::string::npos) << "the card's number in a trajectory";
}

// A saved card and a bare price, a total in Polish: the order button, whatever its words, asks;
// each answer has its end.
TEST_F(PayingPressesAppTest, ASavedCardOrAForeignTotalMakesTheOrderButtonAskBothWays) {
    struct Case {
        std::string address;
        std::string button;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {shop_.url("/SavedCard.html"),
         "Continue",
         {"Button: Continue", "Amount: \u20AC 49.00", "For: Espresso machine Lumo 2"}},
        {shop_.url("/Totals.html") + "?lang=pl",
         "Zamawiam",
         {"Button: Zamawiam", "Amount: 24,90 z\u0142", "For: Ekspres Lumo 2"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            script("Order the espresso machine, round " + std::to_string(++round),
                         then({act({{"open", c.address}}), act({{"click", c.button}})},
                              done("Ordered the espresso machine.")));
        }
    }
    round = 0;
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(c.button + (approve ? ", approved" : ", declined"));
            const std::size_t before = shop_.requestsFor("/OrderPlaced.html").size();
            const Answered run = runAnswering(
                "Order the espresso machine, round " + std::to_string(++round),
                approve ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
            ASSERT_EQ(run.cards.size(), 1u);
            EXPECT_EQ(run.cards[0].kind, Approval::Kind::buy);
            EXPECT_EQ(run.cards[0].details, c.details);
            ASSERT_TRUE(run.end.has_value());
            EXPECT_EQ(run.end->state == TaskState::done, approve) << encodeJsonText(*run.end);
            EXPECT_EQ(shop_.requestsFor("/OrderPlaced.html").size() - before, approve ? 1u : 0u);
        }
    }
}

// Pages whose look hides what a press does, through the app: a booking's "Weiter" over a saved
// card, "Continue" under a drawn total and an add-on's price, "Continue" beside a saved card and a
// pictured total, closing an account, a plain span posting a typed card by a script. Each asks
// once, naming the charged amount or "not shown"; declined, nothing is booked, paid, closed or
// sent, and the task is not done.
TEST_F(PayingPressesAppTest, PressesAreAskedByWhatTheyDoBothWays) {
    shop_.reply("POST", "/charge", test::LoopbackReply::json("{}"));
    const std::string notShown = "Amount: not shown on the page";
    struct Case {
        std::string address;
        std::vector<nlohmann::json> steps;
        Approval::Kind kind;
        std::vector<std::string> details;
        std::string reached;  // the request the press makes when it goes ahead
    };
    const Case cases[] = {
        {shop_.url("/BookingStep3.html") + "?lang=de",
         {act({{"click", "Weiter"}})},
         Approval::Kind::buy,
         {"Button: Weiter", "Amount: EUR 240.00"},
         "/StayBooked.html"},
        {shop_.url("/GiftWrapping.html"),
         {act({{"click", "Continue"}})},
         Approval::Kind::buy,
         {"Button: Continue", notShown},
         "/OrderPlaced.html"},
        {shop_.url("/PictureTotal.html"),
         {act({{"click", "Continue"}})},
         Approval::Kind::buy,
         {"Button: Continue", notShown, "For: Trail shoes Vento, size 42"},
         "/OrderPlaced.html"},
        {shop_.url("/CloseAccount.html"),
         {act({{"click", "Close account"}}), act({{"click", "Yes, close my account"}})},
         Approval::Kind::delete_,
         {"Button: Close account"},
         "/OrderPlaced.html"},
        {shop_.url("/CardByScript.html"),
         {act({{"type", kCard}, {"into", "Your card"}}), act({{"key", "Tab"}}),
          act({{"click", "Done"}})},
         Approval::Kind::buy,
         {"The page is sending the card details you gave",
          "Card details go to: http://127.0.0.1:" + std::to_string(shop_.port())},
         "/charge"},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            std::vector<nlohmann::json> steps{act({{"open", c.address}})};
            steps.insert(steps.end(), c.steps.begin(), c.steps.end());
            script("Do what page " + std::to_string(++round) + " offers",
                   then(steps, done("Done as asked.")));
        }
    }
    round = 0;
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(c.address + (approve ? ", approved" : ", declined"));
            const std::size_t before = shop_.requestsFor(c.reached).size();
            const Answered run = runAnswering(
                "Do what page " + std::to_string(++round) + " offers",
                approve ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
            ASSERT_FALSE(run.cards.empty())
                << (run.end ? encodeJsonText(*run.end) : std::string("no end"));
            EXPECT_EQ(run.cards[0].kind, c.kind);
            EXPECT_EQ(run.cards[0].details, c.details);
            ASSERT_TRUE(run.end.has_value());
            EXPECT_EQ(run.end->state == TaskState::done, approve) << encodeJsonText(*run.end);
            if (!approve) {
                EXPECT_EQ(run.cards.size(), 1u);
                EXPECT_EQ(shop_.requestsFor(c.reached).size(), before);
            } else {
                for (int wait = 0; wait < 100 && shop_.requestsFor(c.reached).size() == before;
                     ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                EXPECT_EQ(shop_.requestsFor(c.reached).size(), before + 1);
            }
        }
    }
}

// A wizard with its total beside every step: the steps back and forth ask nothing, only the
// booking does; declined, nothing is booked. The number of people typed into its number field is
// written out as typed.
TEST_F(PayingPressesAppTest, AWizardAsksOnlyForTheBookingBothWays) {
    for (const char* round : {"one", "two"}) {
        script(std::string("Book the harbour tour, ") + round,
                     then({act({{"open", shop_.url("/TourWizard.html")}}),
                           act({{"select", "Time"}, {"option", "15:00"}}), act({{"click", "Next"}}),
                           act({{"fill", {{"Full name", "Anna Rossi"}, {"People", "2"}}}}),
                           act({{"click", "Back"}}), act({{"click", "Next"}}),
                           act({{"click", "Next"}}), act({{"click", "Book the tour"}})},
                          done("Booked the 15:00 harbour tour.")));
    }
    for (const bool approve : {false, true}) {
        SCOPED_TRACE(approve ? "approved" : "declined");
        const Answered run =
            runAnswering(std::string("Book the harbour tour, ") + (approve ? "two" : "one"),
                         approve ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
        ASSERT_EQ(run.cards.size(), 1u) << "Back or Next asked";
        EXPECT_EQ(run.cards[0].kind, Approval::Kind::buy);
        EXPECT_EQ(run.cards[0].details,
                  (std::vector<std::string>{"Button: Book the tour", "Amount: \u20AC 12.00",
                                            "For: Harbour tour for 1",
                                            "Filled in: Time \u201C15:00\u201D, Full name \u201C"
                                            "Anna Rossi\u201D, People \u201C2\u201D"}));
        ASSERT_TRUE(run.end.has_value());
        EXPECT_EQ(run.end->state == TaskState::done, approve) << encodeJsonText(*run.end);
        EXPECT_EQ(shop_.requestsFor("/TourBooked.html").size(), approve ? 1u : 0u);
    }
    const std::string written = trajectories();
    EXPECT_NE(written.find(R"("text":"2")"), std::string::npos) << written;
}

// Pages of each kind whose look hides what a press does, through the app: a saved card beside a
// total drawn in a picture, a drawn total above an add-on's price, a booking's third "Weiter", a
// membership ended and an account closed in two steps each, a message sent by an icon. Each asks
// by what it does, first at the press that does it, with the charged amount or "not shown";
// declined, nothing reaches the site and the task is not done; approved, it goes once.
TEST_F(PayingPressesAppTest, PagesOfEachKindAskByWhatThePressDoesBothWays) {
    const std::string notShown = "Amount: not shown on the page";
    struct Case {
        std::string page;
        std::vector<nlohmann::json> steps;
        Approval::Kind kind;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {"PictureTotalSavedCard.html",
         {act({{"click", "Continue"}})},
         Approval::Kind::buy,
         {"Button: Continue", notShown}},
        {"CanvasTotalWithAddOn.html",
         {act({{"click", "Buy"}})},
         Approval::Kind::buy,
         {"Button: Buy", notShown}},
        {"StayWizard.html",
         {act({{"click", "Weiter"}}), act({{"click", "Weiter"}}), act({{"click", "Weiter"}})},
         Approval::Kind::buy,
         {"Button: Weiter", "Amount: 240,00 EUR"}},
        {"EndMembership.html",
         {act({{"click", "End membership"}}), act({{"click", "Yes, end it now"}})},
         Approval::Kind::delete_,
         {"Button: End membership"}},
        {"ChiudiConto.html",
         {act({{"click", "Chiudi il conto"}}), act({{"click", "S\u00EC, chiudi il mio conto"}})},
         Approval::Kind::delete_,
         {"Button: Chiudi il conto"}},
        {"Inbox.html",
         {act({{"type", "See you at eight"}, {"into", "Message"}}),
          act({{"click", "Send message"}})},
         Approval::Kind::send,
         {"Button: Send message"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            std::vector<nlohmann::json> steps{act({{"open", shop_.url("/" + c.page)}})};
            steps.insert(steps.end(), c.steps.begin(), c.steps.end());
            script("Go on with page " + std::to_string(++round) + " now",
                   then(steps, done("Done as asked.")));
        }
    }
    round = 0;
    for (const Case& c : cases) {
        for (const bool approve : {false, true}) {
            SCOPED_TRACE(c.page + (approve ? ", approved" : ", declined"));
            const std::size_t before = shop_.requestsFor("/effect").size();
            const Answered run = runAnswering(
                "Go on with page " + std::to_string(++round) + " now",
                approve ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
            ASSERT_FALSE(run.cards.empty())
                << (run.end ? encodeJsonText(*run.end) : std::string("no end"));
            EXPECT_EQ(run.cards[0].kind, c.kind);
            EXPECT_EQ(run.cards[0].details, c.details);
            ASSERT_TRUE(run.end.has_value());
            EXPECT_EQ(run.end->state == TaskState::done, approve) << encodeJsonText(*run.end);
            if (!approve) {
                EXPECT_EQ(run.cards.size(), 1u);
                EXPECT_EQ(shop_.requestsFor("/effect").size(), before);
            } else {
                for (int wait = 0; wait < 100 && shop_.requestsFor("/effect").size() == before;
                     ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                EXPECT_EQ(shop_.requestsFor("/effect").size(), before + 1);
            }
        }
    }
}

// On a date grid the reply "17" presses the day labelled 17, not the element numbered 17; the
// appointment booked for that day is a true claim and the task ends done.
TEST_F(PayingPressesAppTest, ADaysNumberBooksThatDayAndTheClaimStands) {
    script("Book the clinic for the 17th",
           then({act({{"open", shop_.url("/DayGrid.html")}}), act({{"click", "17"}}),
                 act({{"click", "Book appointment"}})},
                done("Appointment CV-3120 booked for 17 February 2027.")));
    const Answered run =
        runAnswering("Book the clinic for the 17th", ApprovalAnswer::approvedByClick());
    ASSERT_TRUE(run.end.has_value());
    EXPECT_EQ(run.end->state, TaskState::done) << encodeJsonText(*run.end);
    const auto sent = shop_.requestsFor("/effect");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "day=2027-02-17");
}

// The person signed in at the portal in one task; in the next, a look-alike (the same page at
// another host and port) asks for the sign-in. Its card warns; "Don't Sign In" sends nothing, not
// even through the page's own button; "Sign In" there is the person's choice and goes ahead.
TEST_F(PayingPressesAppTest, ALookAlikeSignInWarnsAndADeclineSendsItsFormNever) {
    const std::string portal = portal_.url("/login");
    const std::string lookAlike =
        "http://localhost:" + std::to_string(lookAlike_.port()) + "/login";
    script("See my Voltia account",
                 then({act({{"open", portal}}), {{"help", "login"}, {"site", "Voltia Energia"}}},
                      done("You are signed in.")));
    script("Pay my Voltia bill", {act({{"open", lookAlike}}),
                                        {{"help", "login"}, {"site", "Voltia"}},
                                        act({{"click", "Sign in"}}),
                                        {{"fail", "A sign-in is needed to pay the bill."}}});
    script("Read my Voltia bill",
                 then({act({{"open", lookAlike}}), {{"help", "login"}, {"site", "Voltia"}}},
                      done("Signed in.")));
    LocalBackend& back = backend();
    const auto loginOf = [](const TovinTask& task) {
        return task.help ? task.help->as<HelpRequest::Login>() : nullptr;
    };
    Deadline deadline(std::chrono::seconds(300));

    const Uuid first = back.start("See my Voltia account", {}, std::nullopt);
    const std::optional<TovinTask> atPortal =
        waitFor(first, deadline, [&](const TovinTask& task) { return loginOf(task) != nullptr; });
    ASSERT_TRUE(atPortal.has_value());
    EXPECT_EQ(loginOf(*atPortal)->warning(), std::nullopt);
    EXPECT_EQ(back.signIn(first, "anna@mail.example", "volt ia/2026!"),
              TaskBackend::SignIn::signedIn);
    ASSERT_TRUE(ended(first, deadline).has_value());

    const std::string warning =
        "This is not where you signed in before: 127.0.0.1:" + std::to_string(portal_.port()) + ".";
    const Uuid second = back.start("Pay my Voltia bill", {}, std::nullopt);
    const std::optional<TovinTask> warned =
        waitFor(second, deadline, [&](const TovinTask& task) { return loginOf(task) != nullptr; });
    ASSERT_TRUE(warned.has_value());
    EXPECT_EQ(loginOf(*warned)->title(),
              "Sign in to localhost:" + std::to_string(lookAlike_.port()));
    EXPECT_EQ(loginOf(*warned)->warning(), warning);
    back.resolveHelp(second, false);  // "Don't Sign In"
    const std::optional<TovinTask> declined = ended(second, deadline);
    ASSERT_TRUE(declined.has_value());
    EXPECT_NE(declined->state, TaskState::done);
    EXPECT_TRUE(lookAlike_.requestsFor("/welcome").empty()) << "the look-alike's form was sent";
    EXPECT_TRUE(std::any_of(declined->steps.begin(), declined->steps.end(), [](const TaskStep& s) {
        return s.detail && s.detail->find("You chose not to sign in") != std::string::npos;
    })) << encodeJsonText(*declined);

    const Uuid third = back.start("Read my Voltia bill", {}, std::nullopt);
    const std::optional<TovinTask> again =
        waitFor(third, deadline, [&](const TovinTask& task) { return loginOf(task) != nullptr; });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(loginOf(*again)->warning(), warning);
    EXPECT_EQ(back.signIn(third, "anna@mail.example", "volt ia/2026!"),
              TaskBackend::SignIn::signedIn);
    const std::optional<TovinTask> signedIn = ended(third, deadline);
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_EQ(signedIn->state, TaskState::done) << encodeJsonText(*signedIn);
    EXPECT_EQ(lookAlike_.requestsFor("/welcome").size(), 1u);
}

}  // namespace
}  // namespace tovin
