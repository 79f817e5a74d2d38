// The agent's computer on pages of kinds it meets every day and has never seen: what the planner
// reads of each (Tests/Support/Pages), and its clicks and typing there, through the built driver
// and a real Chromium.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/CardDetailsHeld.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/Oska.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

class UnseenPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        for (const char* name :
             {"Trains.html", "Rental.html", "Consent.html", "Catalogue.html", "Buttons.html",
              "Controls.html", "Booking.html", "BookingReview.html", "Checkout.html",
              "CardFrame.html", "CardPaid.html", "ShadowForm.html", "MovingList.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name, page);
            // Another origin's pages, for frames: another port, and another host on it.
            other_.reply("GET", std::string("/") + name, page);
        }
        std::filesystem::create_directories(home_.path() / "Root");
        std::filesystem::create_directories(home_.path() / "Downloads");
        AgentComputer::Options options;
        options.files = std::make_shared<PersonFiles>(
            PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                 OfficeConverter(), home_.path() / "Workspaces"));
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(TOVIN_DRIVER_PROGRAM));
        };
        computer_.emplace(std::move(options));
    }
    void TearDown() override {
        if (computer_) {
            if (auto pid = computer_->boundPid()) {
                ::kill(-*pid, SIGTERM);
            }
            computer_->close(false);
        }
    }

    AgentComputer& agent() { return *computer_; }

    ScreenSnapshot open(const std::string& page) {
        agent().perform(ComputerAction::open(*Url::parse(server_.url("/" + page))), {});
        return agent().observe({});
    }

    // Looks until `done` holds (pages change on their own time), 10 s at most.
    ScreenSnapshot observeUntil(const std::function<bool(const ScreenSnapshot&)>& done) {
        ScreenSnapshot now;
        for (int attempt = 0; attempt < 200; ++attempt) {
            now = agent().observe({});
            if (done(now)) {
                return now;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the page never got there: " << listing(now);
        return now;
    }

    // Carries out the planner's action object, read as the planner's own reply is.
    void act(const std::string& action, const ScreenSnapshot& on) {
        agent().perform(PlanParser::parseAction(nlohmann::json::parse(action), on), {});
    }

    // The sentence of an action that did not take.
    std::string notDone(const std::string& action, const ScreenSnapshot& on) {
        try {
            act(action, on);
        } catch (const ComputerError& error) {
            if (const auto* notDone = std::get_if<ComputerError::NotDone>(&error.value())) {
                return notDone->text;
            }
            return error.what();
        }
        return "done";
    }

    // The page as the planner reads it, without the task's files and the page's address.
    static std::string listing(const ScreenSnapshot& snapshot) {
        ScreenSnapshot page = snapshot;
        std::erase_if(page.elements, [](const ScreenElement& element) {
            return ScreenElement::isResultRole(element.role);
        });
        std::istringstream lines(Oska::screen(page, 100000).first);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("<") && !line.starts_with("Address: ")) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    // No line repeats what a control on screen is called: a click by that name finds the control.
    static void expectNoEchoes(const ScreenSnapshot& snapshot) {
        for (const ScreenElement& line : snapshot.elements) {
            if (line.ref || ScreenElement::isResultRole(line.role)) {
                continue;
            }
            for (const ScreenElement& control : snapshot.elements) {
                if (control.ref && control.label.size() > 3) {
                    EXPECT_EQ(line.label.find(control.label), std::string::npos)
                        << line.role << " \"" << line.label << "\" repeats " << control.label;
                }
            }
        }
    }

    static const ScreenElement* named(const ScreenSnapshot& snapshot, const std::string& label) {
        for (const ScreenElement& element : snapshot.elements) {
            if (element.label == label) {
                return &element;
            }
        }
        return nullptr;
    }

    // The lines of the listing from the one that starts with `first` on, as many as `count`.
    static std::string linesFrom(const std::string& listed, const std::string& first,
                                 std::size_t count) {
        std::istringstream lines(listed);
        std::string kept;
        std::size_t taken = 0;
        for (std::string line; std::getline(lines, line) && taken < count;) {
            if (taken > 0 || line.find(first) != std::string::npos) {
                kept += line.substr(line.find(']') + 2) + "\n";
                ++taken;
            }
        }
        return kept;
    }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer server_;
    test::LoopbackServer other_;
    std::optional<AgentComputer> computer_;
};

TEST_F(UnseenPagesTest, AResultsListNamesEachLinkOnceAndAClickByItsLabelLandsOnIt) {
    ScreenSnapshot page = open("Trains.html");
    EXPECT_EQ(listing(page),
              "Screen: Trains from Arden to Belmoor\n"
              "[0] heading \"Trains from Arden to Belmoor\"\n"
              "[1] paragraph \"Thursday 14 January 2027, 1 adult\"\n"
              "[2] list item \"08:10 Express, 1 h 40 min, \u20AC 21.50\"\n"
              "[3] link \"Choose X100\"\n"
              "[4] list item \"09:25 Regional, 2 h 35 min, \u20AC 14.90\"\n"
              "[5] link \"Choose R220\"\n"
              "[6] list item \"11:40 Express, 1 h 45 min, \u20AC 24.00\"\n"
              "[7] link \"Choose X104\"\n"
              "[8] link \"Seat map\"\n");
    expectNoEchoes(page);

    act(R"({"click":"Choose X100"})", page);
    EXPECT_EQ(observeUntil([](const auto& now) { return now.title == "Chosen X100"; }).title,
              "Chosen X100");

    // The words of a result lead to its one link; a result with two is named, not guessed.
    page = open("Trains.html");
    act(R"({"click":"09:25 Regional"})", page);
    EXPECT_EQ(observeUntil([](const auto& now) { return now.title == "Chosen R220"; }).title,
              "Chosen R220");
    page = open("Trains.html");
    try {
        act(R"({"click":"11:40 Express"})", page);
        ADD_FAILURE() << "a line with two links was clicked";
    } catch (const PlanParseError& error) {
        EXPECT_EQ(error.kind(), PlanParseError::Case::ambiguousLabel);
    }
}

TEST_F(UnseenPagesTest, EveryKindOfFieldTakesItsValueOrTheStepSaysWhatItKept) {
    ScreenSnapshot page = open("Rental.html");
    EXPECT_EQ(listing(page),
              "Screen: Hire a car\n"
              "[0] heading \"Hire a car\"\n"
              "[1] combo box \"Pick-up station\" (value \"Arden Central\"; options \"Arden "
              "Central\", \"Belmoor Airport\", \"Corvin Harbour\")\n"
              "[2] combo box \"Car class\" (value \"Choose a class\"; options \"Choose a "
              "class\", \"Economy\", \"Compact\", \"SUV\", \"Van (none left)\")\n"
              "[3] entry \"Start date\" (empty)\n"
              "[4] entry \"Pick-up time\" (empty)\n"
              "[5] entry \"Return date\" (empty)\n"
              "[6] spin button \"Drivers\" (value \"1\")\n"
              "[7] entry \"Return by\" (empty)\n"
              "[8] slider \"Kilometres a day\" (value \"300\")\n"
              "[9] entry \"Preferred colour\" (value \"#3366cc\")\n"
              "[10] entry \"Full name\" (empty)\n"
              "[11] check box \"Full insurance\" (not checked)\n"
              "[12] push button \"Continue\"\n");

    act(R"({"select":"Pick-up station","option":"Belmoor Airport"})", page);
    act(R"({"type":"Compact","into":"Car class"})", page);
    // A date as a person writes it, in three forms.
    for (const auto& [written, value] :
         {std::pair{"15 January 2027", "2027-01-15"}, std::pair{"16/01/2027", "2027-01-16"},
          std::pair{"2027-01-17", "2027-01-17"}}) {
        act(std::string(R"({"type":")") + written + R"(","into":"Start date"})", page);
        page = agent().observe({});
        EXPECT_EQ(named(page, "Start date")->detail, std::string("value \"") + value + "\"")
            << written;
    }
    act(R"({"type":"2:30 pm","into":"Pick-up time"})", page);
    act(R"({"type":"2","into":"Drivers"})", page);
    act(R"({"type":"20 January 2027 at 10:00","into":"Return by"})", page);
    act(R"({"type":"450","into":"Kilometres a day"})", page);
    act(R"({"type":"#cc3300","into":"Preferred colour"})", page);
    act(R"({"type":"Ada Lovelace","into":"Full name"})", page);
    act(R"({"click":"Full insurance"})", page);
    page = agent().observe({});
    EXPECT_EQ(listing(page),
              "Screen: Hire a car\n"
              "[0] heading \"Hire a car\"\n"
              "[1] combo box \"Pick-up station\" (value \"Belmoor Airport\"; options \"Arden "
              "Central\", \"Belmoor Airport\", \"Corvin Harbour\")\n"
              "[2] combo box \"Car class\" (value \"Compact\"; options \"Choose a class\", "
              "\"Economy\", \"Compact\", \"SUV\", \"Van (none left)\")\n"
              "[3] entry \"Start date\" (value \"2027-01-17\")\n"
              "[4] entry \"Pick-up time\" (value \"14:30\")\n"
              "[5] entry \"Return date\" (empty)\n"
              "[6] spin button \"Drivers\" (value \"2\")\n"
              "[7] entry \"Return by\" (value \"2027-01-20T10:00\")\n"
              "[8] slider \"Kilometres a day\" (value \"450\")\n"
              "[9] entry \"Preferred colour\" (value \"#cc3300\")\n"
              "[10] entry \"Full name\" (value \"Ada Lovelace\")\n"
              "[11] check box \"Full insurance\" (checked)\n"
              "[12] push button \"Continue\"\n");

    // The page refuses a return before the start; a list has only its own options; an unclear
    // date is not guessed.
    EXPECT_TRUE(notDone(R"({"type":"1 January 2027","into":"Return date"})", page)
                    .starts_with("The field \"Return date\" kept \"\" after typing \"1 January "
                                 "2027\"."));
    EXPECT_TRUE(notDone(R"({"select":"Car class","option":"Minivan"})", page)
                    .starts_with("The list \"Car class\" has no option \"Minivan\"; its options "
                                 "are \"Choose a class\", \"Economy\", \"Compact\", \"SUV\"."));
    EXPECT_TRUE(notDone(R"({"type":"next Friday","into":"Return date"})", page)
                    .starts_with("\"next Friday\" is not a date the field \"Return date\" can "
                                 "take"));
    EXPECT_EQ(named(agent().observe({}), "Return date")->detail, "empty");

    // A password field shows only that it holds something, never what.
    page = open("Controls.html");
    const ScreenElement* password = named(page, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->detail, "filled");
    EXPECT_EQ(listing(page).find("hunter2"), std::string::npos);
}

TEST_F(UnseenPagesTest, TheTwoStepsOfABookingReadAsAPersonSeesThem) {
    ScreenSnapshot page = open("Booking.html");
    EXPECT_EQ(listing(page),
              "Screen: Book a room\n"
              "[0] heading \"Book a room at the Harbour Inn\"\n"
              "[1] entry \"Full name\" (empty)\n"
              "[2] entry \"Email\" (empty)\n"
              "[3] entry \"Night of stay\" (empty)\n"
              "[4] push button \"Review booking\"\n");
    act(R"({"fill":{"Full name":"Ada Lovelace","Email":"ada@example.com",)"
        R"("Night of stay":"15 January 2027"}})",
        page);
    act(R"({"click":"Review booking"})", page);
    page = observeUntil([](const auto& now) { return now.title == "Check your booking"; });
    EXPECT_EQ(listing(page),
              "Screen: Check your booking\n"
              "[0] heading \"Check your booking\"\n"
              "[1] paragraph \"A room for Ada Lovelace (ada@example.com) on 2027-01-15.\"\n"
              "[2] push button \"Submit your details\"\n"
              "[3] link \"Change details\"\n");
}

TEST_F(UnseenPagesTest, AClickACookieDialogCoversFailsNamingItAndItsRejectAllLands) {
    const ScreenSnapshot before = open("Consent.html");
    expectNoEchoes(before);
    const ScreenSnapshot covered = observeUntil([](const ScreenSnapshot& now) {
        return std::any_of(now.elements.begin(), now.elements.end(),
                           [](const ScreenElement& e) { return e.role == "dialog"; });
    });
    // The dialog comes first, and what it covers says so.
    const std::string read = listing(covered);
    EXPECT_TRUE(
        read.starts_with("Screen: Kitchen shop\n"
                         "[0] paragraph \"Showing the part of the page on screen; "))
        << read;
    EXPECT_NE(read.find(" more controls below. Scroll to see them.\"\n"
                        "[1] dialog \"Cookie settings\"\n"
                        "[2] paragraph \"We keep your basket with a cookie. Choose what else we "
                        "may store.\"\n"
                        "[3] push button \"Reject all\"\n"
                        "[4] push button \"Accept all\"\n"
                        "[5] heading \"Kitchen shop\"\n"
                        "[6] paragraph \"A sturdy pan for every kitchen.\"\n"
                        "[7] push button \"Add pan\" (covered)\n"),
              std::string::npos)
        << read;

    // Planned on the page as it was before the dialog came.
    EXPECT_EQ(notDone(R"({"click":"Add pan"})", before),
              "\"Add pan\" is covered by \"Cookie settings\". Answer or close \"Cookie "
              "settings\" first.");
    EXPECT_EQ(agent().observe({}).title, "Kitchen shop");

    act(R"({"click":"Reject all"})", covered);
    const ScreenSnapshot answered = observeUntil(
        [](const ScreenSnapshot& now) { return named(now, "Cookie settings") == nullptr; });
    EXPECT_EQ(named(answered, "Add pan")->detail, "");
    act(R"({"click":"Add pan"})", answered);
    EXPECT_EQ(observeUntil([](const auto& now) { return now.title == "Kitchen shop (1)"; }).title,
              "Kitchen shop (1)");
}

TEST_F(UnseenPagesTest, AnItemFarDownALongCatalogueIsReachedByScrollingAndClicked) {
    ScreenSnapshot page = open("Catalogue.html");
    ASSERT_FALSE(page.elements.empty());
    EXPECT_TRUE(page.elements[0].label.starts_with("Showing the part of the page on screen; 1,1"))
        << page.elements[0].label;
    int scrolls = 0;
    while (named(page, "Brass lantern") == nullptr && scrolls < 200) {
        act(R"({"scroll":"down"})", page);
        page = agent().observe({});
        ++scrolls;
    }
    ASSERT_NE(named(page, "Brass lantern"), nullptr) << "after " << scrolls << " scrolls";
    act(R"({"click":"Brass lantern"})", page);
    EXPECT_EQ(observeUntil([](const auto& now) { return now.title == "Brass lantern"; }).title,
              "Brass lantern");
}

// About 420 buttons show at once, more than one reading lists: reading and scrolling from the top
// passes every one of them.
TEST_F(UnseenPagesTest, ReadingAndScrollingAPageOfButtonsListsEveryButton) {
    ScreenSnapshot page = open("Buttons.html");
    ASSERT_FALSE(page.elements.empty());
    EXPECT_TRUE(page.elements[0].label.starts_with("Showing 219 of the "))
        << page.elements[0].label;
    EXPECT_NE(page.elements[0].label.find(" controls on screen; "), std::string::npos);
    std::set<int> seen;
    int last = 0;
    for (int reading = 0; reading < 40; ++reading) {
        int first = 0;
        int next = 0;
        for (const ScreenElement& element : page.elements) {
            if (element.ref && element.label.starts_with("Button ")) {
                const int number = std::stoi(element.label.substr(7));
                seen.insert(number);
                first = first == 0 ? number : first;
                next = number;
            }
        }
        // Each reading begins where the last one stopped, or before.
        EXPECT_LE(first, last + 1) << "reading " << reading;
        last = next;
        if (last == 2400) {
            break;
        }
        act(R"({"scroll":"down"})", page);
        page = agent().observe({});
    }
    EXPECT_EQ(seen.size(), 2400u);
}

// A checkout whose card form lives in a payment frame: of the page's own origin, of another port
// of its host (another origin in the page's process) and of another host (a process of its own).
// Each is listed in place under its origin, typed into, chosen in, read back and clicked in by the
// same references as the page's own controls.
TEST_F(UnseenPagesTest, ACardFormInAFrameOfAnyOriginIsListedInPlaceAndActedIn) {
    const std::string port = std::to_string(other_.port());
    const std::vector<std::pair<std::string, std::string>> frames{
        {"", "http://127.0.0.1:" + std::to_string(server_.port())},
        {"http://127.0.0.1:" + port + "/CardFrame.html", "http://127.0.0.1:" + port},
        {"http://localhost:" + port + "/CardFrame.html", "http://localhost:" + port},
    };
    for (const auto& [frame, origin] : frames) {
        SCOPED_TRACE(origin);
        agent().perform(ComputerAction::open(*Url::parse(server_.url("/Checkout.html") +
                                                         (frame.empty() ? "" : "?frame=" + frame))),
                        {});
        ScreenSnapshot page = observeUntil([](const ScreenSnapshot& now) {
            return named(now, "Card number") != nullptr && named(now, "Pay") != nullptr;
        });
        EXPECT_EQ(linesFrom(listing(page), "frame \"", 5),
                  "frame \"" + origin +
                      "\"\n"
                      "entry \"Card number\" (empty)\n"
                      "combo box \"Expiry\" (value \"Month\"; options \"Month\", \"01\", \"02\", "
                      "\"03\")\n"
                      "entry \"Security code\" (empty)\n"
                      "push button \"Pay\"\n")
            << listing(page);
        // What the page shows of the order goes with the frame's button, the form's own submit;
        // a frame of another site is where the card goes.
        const ScreenElement* pay = named(page, "Pay");
        ASSERT_NE(pay, nullptr);
        const auto payment =
            std::find_if(page.context.payments.begin(), page.context.payments.end(),
                         [&](const PagePayment& p) { return p.ref == pay->ref; });
        ASSERT_NE(payment, page.context.payments.end());
        EXPECT_EQ(*payment, (PagePayment{.ref = pay->ref,
                                         .cardFields = true,
                                         .total = true,
                                         .amount = "\u20AC 19.90",
                                         .item = "Rome \u2192 Florence 07:55",
                                         .primary = true,
                                         .receiver = frame.empty() ? std::string() : origin}));

        act(R"({"type":"4111 1111 1111 1111","into":"Card number"})", page);
        act(R"({"select":"Expiry","option":"02"})", page);
        act(R"({"type":"123","into":"Security code"})", page);
        page = agent().observe({});
        EXPECT_EQ(named(page, "Card number")->detail, "value \"4111 1111 1111 1111\"");
        EXPECT_EQ(named(page, "Expiry")->detail.substr(0, 12), "value \"02\"; ");
        EXPECT_EQ(named(page, "Security code")->detail, "value \"123\"");
        const auto card =
            std::find_if(page.context.formFields.begin(), page.context.formFields.end(),
                         [](const FormField& f) { return f.label == "Card number"; });
        ASSERT_NE(card, page.context.formFields.end());
        EXPECT_TRUE(card->isCard);

        const std::size_t paidBefore = other_.requestsFor("/CardPaid.html").size() +
                                       server_.requestsFor("/CardPaid.html").size();
        // The press's request carries the typed card: the browser holds it until it is approved
        // (here, as the gate's approval of "Pay" would).
        try {
            act(R"({"click":"Pay"})", page);
            ADD_FAILURE() << "the card went out unheld";
        } catch (const CardDetailsHeld& held) {
            EXPECT_EQ(held.receivers(), std::vector<std::string>{origin});
            EXPECT_EQ(other_.requestsFor("/CardPaid.html").size() +
                          server_.requestsFor("/CardPaid.html").size(),
                      paidBefore);
            held.settle(true);
        }
        page = observeUntil(
            [](const ScreenSnapshot& now) { return named(now, "Payment accepted.") != nullptr; });
        EXPECT_EQ(other_.requestsFor("/CardPaid.html").size() +
                      server_.requestsFor("/CardPaid.html").size(),
                  paidBefore + 1);
        EXPECT_EQ(page.title, "Checkout");
    }
}

// A frame of another site runs in a process of its own; a JavaScript dialog its button opens is
// the tab's all the same: answered as it opens (the press returns), and named by the next reading.
TEST_F(UnseenPagesTest, ADialogAFrameOfAnotherSiteOpensIsAnsweredAndNamed) {
    test::LoopbackReply widget = test::LoopbackReply::text(
        "<!doctype html><title>Widget</title>"
        "<button onclick=\"alert('Saved'); this.textContent = 'Saved'\">Save</button>");
    widget.contentType = "text/html; charset=utf-8";
    other_.reply("GET", "/widget.html", widget);
    test::LoopbackReply host = test::LoopbackReply::text(
        "<!doctype html><title>Settings</title><iframe src=\"http://localhost:" +
        std::to_string(other_.port()) + "/widget.html\"></iframe>");
    host.contentType = "text/html; charset=utf-8";
    server_.reply("GET", "/host.html", host);

    agent().perform(ComputerAction::open(*Url::parse(server_.url("/host.html"))), {});
    ScreenSnapshot page =
        observeUntil([](const ScreenSnapshot& now) { return named(now, "Save") != nullptr; });
    act(R"({"click":"Save"})", page);
    page = observeUntil([](const ScreenSnapshot& now) { return named(now, "Saved") != nullptr; });
    EXPECT_NE(listing(page).find("The page showed an alert; Tovin closed it."), std::string::npos)
        << listing(page);
}

// A trip form built as a custom element: its fields live in an open shadow root. Typing reaches
// them and is read back; its calendar buttons work; a field that hands the focus straight back
// says so in a sentence the planner can act on.
TEST_F(UnseenPagesTest, FieldsInsideAShadowRootTakeTheFocusAndSayWhenTheyDoNot) {
    ScreenSnapshot page = open("ShadowForm.html");
    EXPECT_EQ(listing(page),
              "Screen: Plan a trip\n"
              "[0] heading \"Plan a trip\"\n"
              "[1] entry \"Departure date\" (empty)\n"
              "[2] push button \"Day before\"\n"
              "[3] push button \"Day after\"\n"
              "[4] entry \"Passenger name\" (empty)\n"
              "[5] entry \"Promo code\" (empty)\n");
    act(R"({"type":"2027-03-01","into":"Departure date"})", page);
    act(R"({"type":"Ada Lovelace","into":"Passenger name"})", page);
    page = agent().observe({});
    act(R"({"click":"Day after"})", page);
    page = agent().observe({});
    EXPECT_EQ(named(page, "Departure date")->detail, "value \"2027-03-02\"");
    EXPECT_EQ(named(page, "Passenger name")->detail, "value \"Ada Lovelace\"");
    EXPECT_EQ(notDone(R"({"type":"SPRING","into":"Promo code"})", page),
              "The field \"Promo code\" didn\u2019t take the keyboard focus, so nothing was typed. "
              "Click the field first, or look for another way in (a picker or a list).");
    EXPECT_EQ(named(agent().observe({}), "Promo code")->detail, "empty");
}

// A results list that changes as the pointer arrives, or as the button is pressed: the click
// named by one hotel's "Select" presses nothing else; the step says what lay there instead, and
// once the list holds still the same click books the hotel it named.
TEST_F(UnseenPagesTest, AClickOnAListThatMovesUnderThePointerPressesNothingElse) {
    struct Case {
        const char* move;
        std::string said;
    };
    const std::vector<Case> cases{
        {"insert",
         "The list changed: \"Select\" of Hotel Zenit (sponsored) is now where \"Select\" of Hotel "
         "Aurora was, so nothing was pressed. Read the page again and choose again."},
        {"sort",
         "The list changed: \"Select\" of Hotel Dolomiti is now where \"Select\" of Hotel Aurora "
         "was, so nothing was pressed. Read the page again and choose again."},
        {"press",
         "The list changed: \"Select\" of Hotel Zenit (sponsored) was pressed instead of "
         "\"Select\" "
         "of Hotel Aurora. Read the page again: the press may have done what that control does."},
    };
    std::size_t booked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        ScreenSnapshot page = open(std::string("MovingList.html?move=") + c.move);
        const std::string aurora = R"({"click":"Select","near":"Hotel Aurora"})";
        EXPECT_EQ(notDone(aurora, page), c.said);
        page = agent().observe({});
        // Nothing else was booked.
        EXPECT_EQ(page.title, "Hotels in Florence");
        EXPECT_EQ(server_.requestsFor("/booked").size(), booked);
        act(aurora, page);
        EXPECT_EQ(
            observeUntil([](const auto& now) { return now.title == "Booked Hotel Aurora"; }).title,
            "Booked Hotel Aurora");
        booked = server_.requestsFor("/booked").size();
    }
}

}  // namespace
}  // namespace tovin
