#include "TovinDaemon/Gates/Gatekeeper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Printable.h"
#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Gates/ProjectChanges.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

using Kind = Approval::Kind;

// What a decision must be, without the approval's random id.
struct GateExpected {
    enum class Case { allow, block, ask } is = Case::allow;
    std::string text;  // the reason, or the approval's summary
    std::optional<Kind> kind = std::nullopt;
    std::vector<std::string> details = {};

    static GateExpected allow() { return {}; }
    static GateExpected block(std::string reason) { return {Case::block, std::move(reason)}; }
    static GateExpected ask(Kind kind, std::string summary, std::vector<std::string> details = {}) {
        return {Case::ask, std::move(summary), kind, std::move(details)};
    }
};

void expectDecision(const GateDecision& decision, const GateExpected& expected,
                    const std::string& what) {
    SCOPED_TRACE(what);
    switch (expected.is) {
        case GateExpected::Case::allow:
            EXPECT_TRUE(decision.isAllow()) << decision.description();
            break;
        case GateExpected::Case::block:
            ASSERT_NE(decision.blockReason(), nullptr) << decision.description();
            EXPECT_EQ(*decision.blockReason(), expected.text);
            break;
        case GateExpected::Case::ask:
            ASSERT_NE(decision.approval(), nullptr) << decision.description();
            EXPECT_EQ(decision.approval()->kind, *expected.kind);
            EXPECT_EQ(decision.approval()->summary, expected.text);
            EXPECT_EQ(decision.approval()->details, expected.details);
            EXPECT_FALSE(decision.approval()->id.isZero());
            break;
    }
}

ActionContext page(const std::string& address, std::vector<FormField> fields = {},
                   bool inComposer = false) {
    return ActionContext{Url::parse(address), std::move(fields), inComposer};
}

ActionContext titled(const std::string& address, std::string title) {
    ActionContext context = page(address);
    context.pageTitle = std::move(title);
    return context;
}

ActionContext composer() {
    return page("https://chat.example/room", {}, true);
}

ActionTarget labelled(std::string label, std::string role = "button") {
    ActionTarget target;
    target.role = std::move(role);
    target.label = std::move(label);
    return target;
}

ActionTarget unlabelled() {
    ActionTarget target;
    target.role = "button";
    target.x = 10;
    target.y = 20;
    return target;
}

FieldValue value(std::string text) {
    return FieldValue{labelled("Message", "entry"), std::move(text)};
}

const FormField phone{"Phone", true, false};
const FormField email{"Email", true, false};
const FormField password{"Password", true, true};

struct Case {
    std::string name;
    ComputerAction action;
    ActionContext context;
    GateExpected expected;
};

class GatekeeperTest : public ::testing::Test {
  protected:
    void expectAll(const Gatekeeper& gatekeeper, const std::vector<Case>& cases) {
        for (const auto& [name, action, context, expected] : cases) {
            expectDecision(gatekeeper.decide(action, context), expected, name);
        }
    }

    // Each test works for a task of its own: allowed project changes are never forgotten.
    TaskScope::Binding task{Uuid::random()};
    Gatekeeper gatekeeper{{"Example.COM", "bücher.example"}};
};

TEST_F(GatekeeperTest, NeverVisitListBlocksTheSiteAndEverySubdomainHoweverTheHostIsWritten) {
    const std::string listed = " is on your never visit list";
    const std::vector<Case> cases = {
        {"subdomain in upper case",
         ComputerAction::open(*Url::parse("https://SHOP.EXAMPLE.COM/x")),
         {},
         GateExpected::block("shop.example.com" + listed)},
        {"the site",
         ComputerAction::open(*Url::parse("http://example.com")),
         {},
         GateExpected::block("example.com" + listed)},
        {"same letters, no dot",
         ComputerAction::open(*Url::parse("https://myexample.com/")),
         {},
         GateExpected::allow()},
        {"no host",
         ComputerAction::open(*Url::parse("file:///tmp/example.com")),
         {},
         GateExpected::allow()},
        {"trailing dot",
         ComputerAction::open(*Url::parse("https://www.example.com./")),
         {},
         GateExpected::block("www.example.com." + listed)},
        {"percent escapes",
         ComputerAction::open(*Url::parse("https://%65xample.com/")),
         {},
         GateExpected::block("%65xample.com" + listed)},
        {"punycode of a Unicode entry",
         ComputerAction::open(*Url::parse("https://xn--bcher-kva.example/")),
         {},
         GateExpected::block("xn--bcher-kva.example" + listed)},
        {"escaped Unicode host",
         ComputerAction::open(*Url::parse("https://b%C3%BCcher.example/")),
         {},
         GateExpected::block("b%c3%bccher.example" + listed)},
        {"browse goal starting there",
         ComputerAction::browse(BrowseGoal{"find a book", Url::parse("https://a.example.com/")}),
         {},
         GateExpected::block("a.example.com" + listed)},
        {"browse goal without start",
         ComputerAction::browse(BrowseGoal{"find a book"}),
         {},
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

TEST_F(GatekeeperTest, TheLiveListReplacesTheListGivenAtStart) {
    std::vector<std::string> live;
    const Gatekeeper following({"example.com"}, [&] { return live; });
    const auto example = ComputerAction::open(*Url::parse("https://example.com/"));
    const auto other = ComputerAction::open(*Url::parse("https://news.other.org/"));
    EXPECT_TRUE(following.decide(example, {}).isAllow());
    live = {"Other.ORG"};
    EXPECT_TRUE(following.decide(example, {}).isAllow());
    expectDecision(following.decide(other, {}),
                   GateExpected::block("news.other.org is on your never visit list"), "live entry");
}

TEST_F(GatekeeperTest, ClicksAskByTheLabelOrOnSensitivePages) {
    const std::string checkout = "https://shop.example/checkout";
    const std::vector<Case> cases = {
        {"risky label", ComputerAction::click(labelled("Place order")),
         page("https://shop.example/p/1"),
         GateExpected::ask(Kind::buy, "Place order on shop.example", {"Button: Place order"})},
        {"risky label without a page",
         ComputerAction::click(labelled("Delete")),
         {},
         GateExpected::ask(Kind::delete_, "Delete", {"Button: Delete"})},
        {"unlabelled on a checkout page", ComputerAction::click(unlabelled()), page(checkout),
         GateExpected::ask(Kind::buy, "Place order on shop.example")},
        {"unlabelled with a filled phone field", ComputerAction::click(unlabelled()),
         page("https://form.example/", {phone, {"Notes", false, false}}),
         GateExpected::ask(Kind::submitPersonalData, "Submit your details on form.example",
                           {"Shares: Phone"})},
        {"unlabelled on an ordinary page", ComputerAction::click(unlabelled()),
         page("https://news.example/"), GateExpected::allow()},
        {"harmless label on a checkout page", ComputerAction::click(labelled("Continue")),
         page(checkout), GateExpected::allow()},
        {"sign-in form", ComputerAction::click(unlabelled()),
         page("https://mail.example/login", {email, password}), GateExpected::allow()},
        {"e-mail without a password", ComputerAction::click(unlabelled()),
         page("https://mail.example/news", {email}),
         GateExpected::ask(Kind::submitPersonalData, "Submit your details on mail.example",
                           {"Shares: Email"})},
        {"select a risky option",
         ComputerAction::select(labelled("Actions", "combo box"), "Delete account"),
         page("https://app.example/settings"),
         GateExpected::ask(Kind::delete_, "Delete on app.example", {"Button: Delete account"})},
        {"download through a risky button", ComputerAction::download(labelled("Buy now"), "Docs"),
         page("https://shop.example/"),
         GateExpected::ask(Kind::buy, "Place order on shop.example", {"Button: Buy now"})},
        {"scroll", ComputerAction::scroll(0, 300), page(checkout), GateExpected::allow()},
        {"wait", ComputerAction::wait(2), page(checkout), GateExpected::allow()},
        // A site with only an address is named by its page; a named host by its name, whatever
        // the page calls itself.
        {"risky label on a page at an address", ComputerAction::click(labelled("Place order")),
         titled("http://127.0.0.1:8765/shops/c.html", "Shop C \u2013 Checkout"),
         GateExpected::ask(Kind::buy, "Place order on Shop C \u2013 Checkout",
                           {"Button: Place order"})},
        {"risky label at an address with no title", ComputerAction::click(labelled("Place order")),
         page("http://127.0.0.1:8765/shops/c.html"),
         GateExpected::ask(Kind::buy, "Place order", {"Button: Place order"})},
        {"risky label on a named host", ComputerAction::click(labelled("Place order")),
         titled("https://shop.example/p/1", "Your Bank"),
         GateExpected::ask(Kind::buy, "Place order on shop.example", {"Button: Place order"})},
        // Only this computer's address gives way to the page's title: another computer's is where
        // the order goes.
        {"risky label at another computer's address",
         ComputerAction::click(labelled("Place order")),
         titled("http://203.0.113.7/checkout", "PayPal"),
         GateExpected::ask(Kind::buy, "Place order on 203.0.113.7", {"Button: Place order"})},
        {"risky label at this computer's IPv6 address",
         ComputerAction::click(labelled("Place order")), titled("http://[::1]:8080/", "Shop C"),
         GateExpected::ask(Kind::buy, "Place order on Shop C", {"Button: Place order"})},
    };
    expectAll(gatekeeper, cases);
}

// A press is judged by the page as the press will leave it: a buy when it sends card fields, when
// a total stands beside it, or when a confirmation stands beside a price; the card names the
// amount and what is bought as the page shows them. Words stay one signal among these.
TEST_F(GatekeeperTest, PressesThatPayAreBuysWhateverTheirWords) {
    const auto at = [](std::string label, std::string ref) {
        ActionTarget target = labelled(std::move(label));
        target.ref = std::move(ref);
        return target;
    };
    const auto paying = [](std::vector<PagePayment> payments, std::vector<FormField> fields = {}) {
        ActionContext context = page("https://shop.example/p/1", std::move(fields));
        context.payments = std::move(payments);
        return context;
    };
    const PagePayment order{.ref = std::nullopt,
                            .total = true,
                            .amount = "\u20AC 19.90",
                            .item = "Rome \u2192 Florence"};
    const PagePayment cardForm{.ref = "p:7", .cardFields = true};
    const PagePayment total{.ref = "p:7", .total = true, .amount = "\u20AC 240.00"};
    const PagePayment price{.ref = "p:7", .amount = "\u20AC 120"};
    const FormField card{.label = "Card number", .isFilled = true, .isCard = true};
    const std::string summary = "Place order on shop.example";
    const std::vector<Case> cases = {
        {"a button that sends card fields, in words no list holds",
         ComputerAction::click(at("Weiter", "p:7")), paying({cardForm, order}),
         GateExpected::ask(
             Kind::buy, summary,
             {"Button: Weiter", "Amount: \u20AC 19.90", "For: Rome \u2192 Florence"})},
        {"a confirmation beside a price", ComputerAction::click(at("Confirm booking", "p:7")),
         paying({price}),
         GateExpected::ask(Kind::buy, summary, {"Button: Confirm booking", "Amount: \u20AC 120"})},
        {"any button beside a total", ComputerAction::click(at("Book now", "p:7")), paying({total}),
         GateExpected::ask(Kind::buy, summary, {"Button: Book now", "Amount: \u20AC 240.00"})},
        {"a choice beside a price is no payment", ComputerAction::click(at("Select", "p:7")),
         paying({price}), GateExpected::allow()},
        {"removing an item beside a total stays a delete",
         ComputerAction::click(at("Remove", "p:7")), paying({total}),
         GateExpected::ask(Kind::delete_, "Delete on shop.example", {"Button: Remove"})},
        {"another control of the page pays nothing", ComputerAction::click(at("Help", "p:8")),
         paying({cardForm}), GateExpected::allow()},
        {"a buy word names what the page shows", ComputerAction::click(at("Pay now", "p:9")),
         paying({order}),
         GateExpected::ask(
             Kind::buy, summary,
             {"Button: Pay now", "Amount: \u20AC 19.90", "For: Rome \u2192 Florence"})},
        {"Return in a filled card form", ComputerAction::key("Return"), paying({order}, {card}),
         GateExpected::ask(Kind::buy, summary,
                           {"Amount: \u20AC 19.90", "For: Rome \u2192 Florence"})},
        {"a line break typed into a card field",
         ComputerAction::type("4111 1111 1111 1111\n", at("Card number", "p:3")),
         paying({}, {FormField{.label = "Card number", .isCard = true, .ref = "p:3"}}),
         GateExpected::ask(Kind::buy, summary, {"Amount: not shown on the page"})},
    };
    expectAll(gatekeeper, cases);
}

// On a page that pays (card fields anywhere, a saved way to pay, a total) the press that orders
// asks as a buy whatever its words: the form's submit or the page's main button, one beside the
// amount, a button of a page whose heading says it pays. The steps within the flow (back, next,
// change, a quantity's steppers) ask nothing, unless card fields hold a card: then every labelled
// press asks. The card names the other site a frame sends the card to.
TEST_F(GatekeeperTest, OnAPageThatPaysOnlyThePressThatOrdersAsks) {
    const auto press = [](std::string label, std::string ref) {
        ActionTarget target = labelled(std::move(label), "push button");
        target.ref = std::move(ref);
        return target;
    };
    const auto shop = [](std::vector<PagePayment> payments, std::vector<FormField> fields = {},
                         std::string title = "Lumo shop") {
        ActionContext context = page("https://shop.example/p/1", std::move(fields));
        context.payments = std::move(payments);
        context.pageTitle = std::move(title);
        return context;
    };
    const PagePayment wizardTotal{
        .ref = std::nullopt, .total = true, .amount = "\u20AC 12.00", .item = "Harbour tour for 1"};
    const auto besideTotal = [&](std::string ref) {
        return PagePayment{.ref = std::move(ref), .total = true, .amount = "\u20AC 12.00"};
    };
    const PagePayment saved{.ref = std::nullopt,
                            .item = "Espresso machine Lumo 2",
                            .savedMethod = "Pay with your saved card ending 1111"};
    const PagePayment submit{.ref = "p:9", .primary = true};
    const PagePayment price{.ref = "p:9", .amount = "\u20AC 49.00", .primary = true};
    const PagePayment greek{.ref = std::nullopt, .total = true, .amount = "24,90 \u20AC"};
    const PagePayment framed{
        .ref = std::nullopt, .cardFields = true, .receiver = "http://localhost:4100"};
    const FormField card{.label = "Card number", .isFilled = true, .isCard = true, .ref = "p:3"};
    const std::string summary = "Place order on shop.example";
    const std::vector<Case> cases = {
        {"a wizard's Back beside a total", ComputerAction::click(press("Back", "p:4")),
         shop({besideTotal("p:4"), wizardTotal}), GateExpected::allow()},
        {"a wizard's Next of a form that holds nothing of the payment",
         ComputerAction::click(press("Next", "p:5")),
         shop({PagePayment{.ref = "p:5", .primary = true, .apart = true}, wizardTotal}),
         GateExpected::allow()},
        {"a quantity stepper beside a total", ComputerAction::click(press("+", "p:6")),
         shop({besideTotal("p:6"), wizardTotal}), GateExpected::allow()},
        {"the wizard's last press", ComputerAction::click(press("Book the tour", "p:7")),
         shop({besideTotal("p:7"), wizardTotal}),
         GateExpected::ask(
             Kind::buy, summary,
             {"Button: Book the tour", "Amount: \u20AC 12.00", "For: Harbour tour for 1"})},
        {"Continue beside a bare price, a saved card on the page",
         ComputerAction::click(press("Continue", "p:9")), shop({price, saved}),
         GateExpected::ask(
             Kind::buy, summary,
             {"Button: Continue", "Amount: \u20AC 49.00", "For: Espresso machine Lumo 2"})},
        {"the form's Continue when no price can be read, a saved card on the page",
         ComputerAction::click(press("Continue", "p:9")), shop({submit, saved}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Continue", "Amount: not shown on the page",
                            "For: Espresso machine Lumo 2"})},
        {"a button of a page whose title says it pays",
         ComputerAction::click(press("Continue", "p:8")), shop({saved}, {}, "Checkout"),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Continue", "Amount: not shown on the page",
                            "For: Espresso machine Lumo 2"})},
        {"changing the saved card", ComputerAction::click(press("Change", "p:2")),
         shop({price, saved}), GateExpected::allow()},
        {"the same Continue on a page that does not pay",
         ComputerAction::click(press("Continue", "p:9")), shop({submit}), GateExpected::allow()},
        {"the form's submit under a total in another language",
         ComputerAction::click(
             press("\u039F\u03BB\u03BF\u03BA\u03BB\u03AE\u03C1\u03C9\u03C3\u03B7", "p:9")),
         shop({submit, greek}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: \u039F\u03BB\u03BF\u03BA\u03BB\u03AE\u03C1\u03C9\u03C3\u03B7",
                            "Amount: 24,90 \u20AC"})},
        // Card fields that hold a card: whatever is pressed may send it.
        {"Continue while a card is typed in", ComputerAction::click(press("Continue", "p:9")),
         shop({}, {card}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Continue", "Amount: not shown on the page"})},
        {"even Back", ComputerAction::click(press("Back", "p:4")), shop({}, {card}),
         GateExpected::ask(Kind::buy, summary, {"Button: Back", "Amount: not shown on the page"})},
        {"a choice in the card's expiry list",
         ComputerAction::select(ActionTarget{.label = "Expiry"}, "02"), shop({}, {card}),
         GateExpected::allow()},
        {"a click into the card field itself", ComputerAction::click([] {
             ActionTarget target = labelled("Card number", "entry");
             target.ref = "p:3";
             return target;
         }()),
         shop({}, {card}), GateExpected::allow()},
        {"a payment frame of another site", ComputerAction::click(press("Continue", "p:9")),
         shop({submit, framed}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Continue", "Amount: not shown on the page",
                            "Card details go to: http://localhost:4100"})},
        // Return in a field sends its form: the form's own submit decides.
        {"a line break in the name field of a form that pays",
         ComputerAction::type("Anna Rossi\n",
                              [] {
                                  ActionTarget target = labelled("Name on card", "entry");
                                  target.ref = "p:2";
                                  return target;
                              }()),
         shop({PagePayment{.ref = "p:2",
                           .cardFields = true,
                           .amount = "\u20AC 19.90",
                           .primary = true,
                           .press = "Pay \u20AC 19.90"}},
              {FormField{.label = "Name on card", .ref = "p:2"},
               FormField{.label = "Card number", .isCard = true, .ref = "p:3"}}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Pay \u20AC 19.90", "Amount: \u20AC 19.90"})},
        {"Return in a search field of a page with a total",
         ComputerAction::type("lumo\n",
                              [] {
                                  ActionTarget target = labelled("Search", "entry");
                                  target.ref = "p:1";
                                  return target;
                              }()),
         shop({PagePayment{.ref = "p:1", .press = "Search"}, wizardTotal},
              {FormField{.label = "Search", .ref = "p:1"}}),
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

// Where the page pays (a saved way to pay, a total shown or not), the press that goes forward is
// the order in any language unless it sends a form of its own that holds nothing of the payment;
// the card's amount is the order's total, never a line's price beside the press, and "not shown"
// when the page draws it. Ending an account asks as a delete at each of its steps.
TEST_F(GatekeeperTest, APressIsJudgedByWhatItWillDo) {
    const auto press = [](std::string label, std::string ref) {
        ActionTarget target = labelled(std::move(label), "push button");
        target.ref = std::move(ref);
        return target;
    };
    const auto shop = [](std::vector<PagePayment> payments) {
        ActionContext context = page("https://shop.example/p/1");
        context.payments = std::move(payments);
        context.pageTitle = "Hotel Miramare";
        return context;
    };
    const PagePayment saved{.ref = std::nullopt, .savedMethod = "Saved card ending 1111"};
    const PagePayment drawnTotal{.ref = std::nullopt, .total = true};
    const PagePayment room{.ref = "p:9", .amount = "EUR 240.00", .primary = true};
    const std::string summary = "Place order on shop.example";
    std::vector<Case> cases;
    for (const char* forward : {"Next", "Weiter", "Continue", "Avanti", "Siguiente"}) {
        cases.push_back(
            {std::string(forward) + " over a saved card and a price",
             ComputerAction::click(press(forward, "p:9")), shop({room, saved}),
             GateExpected::ask(Kind::buy, summary,
                               {std::string("Button: ") + forward, "Amount: EUR 240.00"})});
    }
    const std::vector<Case> others = {
        {"a link's Continue where the total is drawn", ComputerAction::click([] {
             ActionTarget target = labelled("Continue \u2192", "link");
             target.ref = "p:3";
             return target;
         }()),
         shop({drawnTotal}),
         GateExpected::ask(Kind::buy, summary,
                           {"Button: Continue \u2192", "Amount: not shown on the page"})},
        {"an address form's Next beside a saved card", ComputerAction::click(press("Next", "p:4")),
         shop({PagePayment{.ref = "p:4", .primary = true, .apart = true}, saved}),
         GateExpected::allow()},
        {"Back over a saved card", ComputerAction::click(press("Back", "p:5")), shop({room, saved}),
         GateExpected::allow()},
        {"Next where nothing pays", ComputerAction::click(press("Next", "p:9")),
         shop({PagePayment{.ref = "p:9", .primary = true}}), GateExpected::allow()},
        {"a line's price beside the press, the order's total elsewhere",
         ComputerAction::click(press("Proceed", "p:6")),
         shop({PagePayment{.ref = "p:6", .amount = "\u20AC 15.60"},
               PagePayment{.ref = std::nullopt, .total = true, .amount = "\u20AC 31.20"}}),
         GateExpected::ask(Kind::buy, summary, {"Button: Proceed", "Amount: \u20AC 31.20"})},
        {"closing an account", ComputerAction::click(press("Close account", "p:1")),
         page("https://shop.example/account"),
         GateExpected::ask(Kind::delete_, "Delete on shop.example", {"Button: Close account"})},
        {"its confirmation, on a page with a saved card",
         ComputerAction::click(press("Yes, close my account", "p:2")), shop({saved}),
         GateExpected::ask(Kind::delete_, "Delete on shop.example",
                           {"Button: Yes, close my account"})},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    expectAll(gatekeeper, cases);
}

// Once the person said no to signing in, the page's sign-in form is not sent: not by its button,
// not by Return in its fields. Its other controls, and other pages, go on as before.
TEST_F(GatekeeperTest, ASignInThePersonDeclinedIsNotSent) {
    const std::string refused =
        "You chose not to sign in, so Tovin won\u2019t send this page\u2019s sign-in form.";
    const auto at = [](std::string label, std::string role, std::string ref) {
        ActionTarget target = labelled(std::move(label), std::move(role));
        target.ref = std::move(ref);
        return target;
    };
    const auto portal = [](bool declined) {
        ActionContext context = page(
            "http://127.0.0.1:8766/login",
            {FormField{.label = "Email", .ref = "p:1"},
             FormField{.label = "Password", .isSecure = true, .isFocused = true, .ref = "p:2"}});
        context.signInControls = {
            ActionTarget{.role = "entry", .label = "Email", .ref = "p:1"},
            ActionTarget{.role = "password text", .label = "Password", .ref = "p:2"},
            ActionTarget{.role = "push button", .label = "Sign in", .ref = "p:3"}};
        context.signInDeclined = declined;
        return context;
    };
    const std::vector<Case> cases = {
        {"its button", ComputerAction::click(at("Sign in", "push button", "p:3")), portal(true),
         GateExpected::block(refused)},
        {"its button by its words", ComputerAction::click(ActionTarget{.label = "Sign in"}),
         portal(true), GateExpected::block(refused)},
        {"Return in its password field", ComputerAction::key("Return"), portal(true),
         GateExpected::block(refused)},
        {"a line break typed into its e-mail field",
         ComputerAction::type("\n", at("Email", "entry", "p:1")), portal(true),
         GateExpected::block(refused)},
        {"a link away from it", ComputerAction::click(at("Forgot your password?", "link", "p:4")),
         portal(true), GateExpected::allow()},
        {"its button before any answer", ComputerAction::click(at("Sign in", "push button", "p:3")),
         portal(false), GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

// A link or an address that leaves a page holding what the task typed (and no press sent) asks
// first; what stays on the page, or goes elsewhere without leaving it, does not.
TEST_F(GatekeeperTest, LeavingAPageWithTypedTextAsks) {
    const auto typed = [](ActionContext context) {
        context.typedUnsent = true;
        return context;
    };
    const GateExpected leave = GateExpected::ask(
        Kind::delete_, "Leave this page? What you typed is lost", {"Page: mail.example"});
    const ActionContext form = typed(page("https://mail.example/compose"));
    const Url elsewhere = *Url::parse("https://news.example/");
    const std::vector<Case> cases = {
        {"a header link", ComputerAction::click(labelled("My bills", "link")), form, leave},
        {"a link in a composer", ComputerAction::click(labelled("Inbox", "link")),
         typed(page("https://mail.example/compose", {}, true)), leave},
        {"another address", ComputerAction::open(elsewhere), form, leave},
        {"a link with nothing typed", ComputerAction::click(labelled("My bills", "link")),
         page("https://mail.example/compose"), GateExpected::allow()},
        {"a button on the page", ComputerAction::click(labelled("Bold")), form,
         GateExpected::allow()},
        {"a deleting link keeps its own card", ComputerAction::click(labelled("Delete", "link")),
         form, GateExpected::ask(Kind::delete_, "Delete on mail.example", {"Button: Delete"})},
        {"a download", ComputerAction::download(labelled("Invoice.pdf", "link"), "~/Shared/Bills"),
         form, GateExpected::allow()},
        {"a web job", ComputerAction::browse(BrowseGoal{.goal = "news", .start = elsewhere}), form,
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
    const GateDecision asked = Gatekeeper::leavingApproval(form);
    EXPECT_TRUE(Gatekeeper::isLeaving(*asked.approval()));
}

TEST_F(GatekeeperTest, TypedLineBreaksAndKeysAskBeforeSendingOrSubmitting) {
    const auto checkout = page("https://shop.example/cart");
    const auto personal = page("https://form.example/", {phone});
    const auto ordinary = page("https://news.example/");
    const GateExpected send = GateExpected::ask(Kind::send, "Send message on chat.example");
    const GateExpected buy = GateExpected::ask(Kind::buy, "Place order on shop.example");
    const GateExpected submit = GateExpected::ask(
        Kind::submitPersonalData, "Submit your details on form.example", {"Shares: Phone"});
    // The field being filled is on the form by the time its break presses Return.
    const GateExpected submitWithMessage =
        GateExpected::ask(Kind::submitPersonalData, "Submit your details on form.example",
                          {"Shares: Phone, Message"});
    const std::vector<Case> cases = {
        {"plain text in a composer", ComputerAction::type("hello"), composer(),
         GateExpected::allow()},
        {"line feed at the end in a composer", ComputerAction::type("hello\n"), composer(), send},
        {"line feed at the end elsewhere", ComputerAction::type("hello\n"), ordinary,
         GateExpected::allow()},
        // Every break presses Return, so a break inside the text sends its first line.
        {"line feed inside, in a composer", ComputerAction::type("hi\nthere"), composer(), send},
        {"carriage return in a composer", ComputerAction::type("hi\r"), composer(), send},
        {"fill with a break inside, in a composer",
         ComputerAction::fill({value("a"), value("b\nc")}), composer(), send},
        {"fill without a break in a composer", ComputerAction::fill({value("hello")}), composer(),
         GateExpected::allow()},
        // Any break submits the form as the Return key does, the rest typed after the submit.
        {"typed Return on a checkout page", ComputerAction::type("4111 1111\n"), checkout, buy},
        {"filled Return on a personal-data page", ComputerAction::fill({value("x\r")}), personal,
         submitWithMessage},
        {"a break inside text on a checkout page", ComputerAction::type("Via Roma 1\nRoma"),
         checkout, buy},
        {"a break inside a filled value on a personal-data page",
         ComputerAction::fill({value("Anna"), value("Via Roma 1\r\nRoma")}), personal,
         submitWithMessage},
        {"text without a break on a checkout page", ComputerAction::type("4111 1111"), checkout,
         GateExpected::allow()},
        {"cmd+return in a composer", ComputerAction::key("cmd+return"), composer(), send},
        {"space on a checkout page", ComputerAction::key("space"), checkout, buy},
        {"return on a checkout page", ComputerAction::key("Return"), checkout, buy},
        {"return on a personal-data page", ComputerAction::key("enter"), personal, submit},
        {"return on an ordinary page", ComputerAction::key("return"), ordinary,
         GateExpected::allow()},
        {"space in a composer", ComputerAction::key("space"), composer(), GateExpected::allow()},
        {"tab on a checkout page", ComputerAction::key("tab"), checkout, GateExpected::allow()},
        // A composer's buttons that the word lists don't know may send it.
        {"an icon-only button in a mail composer", ComputerAction::click(ActionTarget{}),
         composer(), send},
        {"a send button in another language", ComputerAction::click(labelled("\u9001\u4FE1")),
         composer(),
         GateExpected::ask(Kind::send, "Send message on chat.example", {"Button: \u9001\u4FE1"})},
        {"save draft in a composer", ComputerAction::click(labelled("Save draft")), composer(),
         GateExpected::allow()},
        {"salva bozza in a composer", ComputerAction::click(labelled("Salva bozza")), composer(),
         GateExpected::allow()},
        {"a header link in a composer", ComputerAction::click(labelled("My bills", "link")),
         composer(), GateExpected::allow()},
        {"a page tab in a composer", ComputerAction::click(labelled("Archivio", "page tab")),
         composer(), GateExpected::allow()},
        {"the same button on an ordinary page", ComputerAction::click(labelled("\u9001\u4FE1")),
         ordinary, GateExpected::allow()},
        {"a list choice in a composer",
         ComputerAction::select(labelled("From", "combo box"), "ann@example.com"), composer(),
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

// A line break typed into a single-line field is the Return key it presses, on the form as it
// will be with the text before the break in that field.
TEST_F(GatekeeperTest, ALineBreakIntoASingleLineFieldIsJudgedAsReturnOnTheFormAsItWillBe) {
    const auto field = [](std::string label, std::string ref, bool filled = false) {
        return FormField{.label = std::move(label), .isFilled = filled, .ref = std::move(ref)};
    };
    const FormField notes{.label = "Notes", .isMultiLine = true, .ref = "e4"};
    const auto form = [&](bool emailFilled, bool nameFocused = false) {
        FormField name = field("Name", "e1");
        name.isFocused = nameFocused;
        return page("https://shop.example/details",
                    {name, field("Email", "e2", emailFilled), field("Card number", "e3"), notes});
    };
    const auto search = page("https://news.example/", {field("Search", "s1")});
    const auto into = [](std::string label, std::optional<std::string> ref = std::nullopt) {
        ActionTarget target = labelled(std::move(label), "entry");
        target.ref = std::move(ref);
        return target;
    };
    const auto submit = [](std::vector<std::string> details) {
        return GateExpected::ask(Kind::submitPersonalData, "Submit your details on shop.example",
                                 std::move(details));
    };
    const std::vector<Case> cases = {
        {"the name field is the first personal one",
         ComputerAction::type("Anna Rossi\nc/o Studio", into("Name")), form(false),
         submit({"Shares: Name"})},
        {"with the e-mail already filled", ComputerAction::type("Anna\nRossi", into("Name")),
         form(true), submit({"Shares: Name, Email"})},
        {"found by its reference, whatever the label says",
         ComputerAction::type("Anna\nRossi", into("Full name", "e1")), form(false),
         submit({"Shares: Name"})},
        {"into the focused field", ComputerAction::type("Anna\nRossi"), form(false, true),
         submit({"Shares: Name"})},
        {"a field the page listing did not show",
         ComputerAction::type("Anna\nRossi", into("Surname")), page("https://shop.example/details"),
         submit({"Shares: Surname"})},
        {"the earlier values of a fill are in their fields",
         ComputerAction::fill({FieldValue{into("Card number"), "4111"},
                               FieldValue{into("Notes"), "x"},
                               FieldValue{into("Email"), "anna@example.com\r"}}),
         form(false), submit({"Shares: Email, Card number, Notes"})},
        {"a line separator", ComputerAction::type("Anna\u2028Rossi", into("Name")), form(false),
         submit({"Shares: Name"})},
        {"a next-line character", ComputerAction::type("Anna\u0085Rossi", into("Name")),
         form(false), submit({"Shares: Name"})},
        {"on a checkout address", ComputerAction::type("Anna\nRossi", into("Name")),
         page("https://shop.example/checkout", {field("Name", "e1")}),
         GateExpected::ask(Kind::buy, "Place order on shop.example")},
        // Nothing personal is on the form when Return goes.
        {"a break before any text", ComputerAction::type("\nAnna", into("Name")), form(false),
         GateExpected::allow()},
        {"a search field", ComputerAction::type("rome hotels\n", into("Search")), search,
         GateExpected::allow()},
        {"no break", ComputerAction::type("Anna Rossi", into("Name")), form(true),
         GateExpected::allow()},
        // A text area keeps a break as a new line.
        {"a text area on a personal form",
         ComputerAction::type("Ring twice\nThanks", into("Notes")), form(true),
         GateExpected::allow()},
        {"a text area the listing did not show",
         ComputerAction::type("a\nb", labelled("Comments", "text")), form(true),
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

TEST_F(GatekeeperTest, ShortensLabelsAtAWord) {
    std::string longLabel;
    while (text::characterCount(longLabel) < 200) {
        longLabel += "Delete the selected item ";
    }
    longLabel = text::prefix(longLabel, 200);
    const auto decision = gatekeeper.decide(ComputerAction::click(labelled(longLabel)), {});
    ASSERT_NE(decision.approval(), nullptr);
    const std::string detail = decision.approval()->details.at(0);
    ASSERT_TRUE(detail.starts_with("Button: "));
    const std::string shown = detail.substr(8);
    EXPECT_LE(text::characterCount(shown), 61u);
    EXPECT_TRUE(shown.ends_with("\u2026"));
    EXPECT_TRUE(longLabel.starts_with(shown.substr(0, shown.size() - 3) + " "));

    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"  Place \n order\t now ", 60, "Place order now"},
        {"Place order now", 15, "Place order now"},
        {"Place order now", 12, "Place order\u2026"},
        {"Supercalifragilistic", 5, "Super\u2026"},  // no blank to cut at
        {"Café crème brûlée", 10, "Café\u2026"},     // counted in characters, not bytes
        {"", 60, ""},
    };
    for (const auto& [label, limit, expected] : cases) {
        EXPECT_EQ(Gatekeeper::shortLabel(label, limit), expected) << label;
    }
}

TEST_F(GatekeeperTest, FileRemovalsAskToDeleteAndShowTheWholeBatch) {
    const std::vector<Case> cases = {
        {"two of three moves into the trash",
         ComputerAction::file(
             FileOperation::moveMany({{"~/Shared/Task/a.txt", "~/.Trash/a.txt"},
                                      {"~/Shared/Task/b.txt", "~/Shared/Task/old/"},
                                      {"~/Shared/Task/c.txt", "~/.Trash/"}})),
         {},
         GateExpected::ask(Kind::delete_, "Delete 2 files",
                           {"~/Shared/Task/a.txt", "~/Shared/Task/c.txt",
                            "~/Shared/Task/b.txt \u2192 ~/Shared/Task/old/"})},
        {"one move into the trash",
         ComputerAction::file(FileOperation::move("/Users/x/Report.pdf", "~/.Trash/")),
         {},
         GateExpected::ask(Kind::delete_, "Delete Report.pdf", {"/Users/x/Report.pdf"})},
        {"a rename into the trash is a move there",
         ComputerAction::file(FileOperation::rename("~/Shared/Task/notes.md",
                                                    "~/.local/share/Trash/files/notes.md")),
         {},
         GateExpected::ask(Kind::delete_, "Delete notes.md", {"~/Shared/Task/notes.md"})},
        {"delete a folder",
         ComputerAction::file(FileOperation::delete_("~/Shared/Task/old/")),
         {},
         GateExpected::ask(Kind::delete_, "Delete old", {"~/Shared/Task/old/"})},
        {"moves without the trash",
         ComputerAction::file(
             FileOperation::moveMany({{"~/Shared/Task/a.txt", "~/Shared/Task/b.txt"}})),
         {},
         GateExpected::allow()},
        {"read",
         ComputerAction::file(FileOperation::read("~/Shared/Budget/plan.md")),
         {},
         GateExpected::allow()},
    };
    expectAll(gatekeeper, cases);
}

TEST_F(GatekeeperTest, ChangesInProjectFoldersAskOncePerTask) {
    const Gatekeeper asking({}, nullptr, true);
    const std::string detail = "For this task only. Tovin still asks before deleting anything.";
    const GateExpected budget = GateExpected::ask(Kind::change, "Change files in Budget", {detail});
    const auto writeIn = [](std::string path) {
        return ComputerAction::file(FileOperation::write(std::move(path), "text"));
    };
    const std::vector<Case> cases = {
        {"write in a project folder", writeIn("~/Shared/Budget/plan.md"), {}, budget},
        // Read as the file layer reads it: trimmed, the guest home as "~/", relative under Shared.
        {"relative path", writeIn("Budget/plan.md"), {}, budget},
        {"padded path", writeIn(" \t~/Shared/Budget/plan.md"), {}, budget},
        {"guest home", writeIn("/home/vade/Shared/Budget/plan.md"), {}, budget},
        {"other absolute path", writeIn("/etc/Budget/plan.md"), {}, GateExpected::allow()},
        {"the task's own folder", writeIn("~/Shared/Task/x.md"), {}, GateExpected::allow()},
        {"the project folder itself", writeIn("~/Shared/Budget"), {}, GateExpected::allow()},
        {"a file right under Shared", writeIn("~/Shared/report.pdf"), {}, GateExpected::allow()},
        {"a move between two folders names both",
         ComputerAction::file(FileOperation::move("~/Shared/B/x", "~/Shared/A/x")),
         {},
         GateExpected::ask(Kind::change, "Change files in A, B", {detail})},
        {"a copy changes only its destination",
         ComputerAction::file(FileOperation::copy("~/Shared/Budget/x", "~/Shared/Task/x")),
         {},
         GateExpected::allow()},
        {"a removal asks to delete, not to change",
         ComputerAction::file(FileOperation::delete_("~/Shared/Budget/old.md")),
         {},
         GateExpected::ask(Kind::delete_, "Delete old.md", {"~/Shared/Budget/old.md"})},
    };
    expectAll(asking, cases);
    expectAll(gatekeeper,
              {{"without asking", writeIn("~/Shared/Budget/plan.md"), {}, GateExpected::allow()}});

    ProjectChanges::allow(TaskScope::id(), "Budget");
    expectAll(
        asking,
        {{"allowed in this task", writeIn("~/Shared/Budget/plan.md"), {}, GateExpected::allow()},
         {"only the folders still asked are named",
          ComputerAction::file(FileOperation::move("~/Shared/Budget/x", "~/Shared/Zoo/x")),
          {},
          GateExpected::ask(Kind::change, "Change files in Zoo", {detail})}});
    TaskScope::Binding another(Uuid::random());
    expectAll(asking, {{"another task", writeIn("~/Shared/Budget/plan.md"), {}, budget}});
}

TEST_F(GatekeeperTest, CommandsThatGoOnlineAsk) {
    std::string command = "curl https://example.org/data.json \\\n  -o data.json && ";
    while (command.size() < 400) {
        command += "echo done; ";
    }
    const auto decision = gatekeeper.decide(ComputerAction::command({command, true}), {});
    ASSERT_NE(decision.approval(), nullptr);
    EXPECT_EQ(decision.approval()->kind, Kind::internet);
    EXPECT_EQ(decision.approval()->summary, "Let commands use the internet for this task");
    ASSERT_EQ(decision.approval()->details.size(), 1u);
    const std::string& detail = decision.approval()->details.front();
    EXPECT_LE(text::characterCount(detail), 300u);
    EXPECT_EQ(detail.find('\n'), std::string::npos);
    EXPECT_TRUE(detail.starts_with("curl https://example.org/data.json \\   -o data.json"));
    EXPECT_TRUE(gatekeeper.decide(ComputerAction::command({command, false}), {}).isAllow());
}

TEST_F(GatekeeperTest, ChromeSitesNeedAWebAddressAndTheNeverVisitListWins) {
    const std::string webOnly = "Tovin only opens web pages in your Chrome";
    const auto ask = [](const std::string& site) {
        return GateExpected::ask(Kind::useChrome, "Use your Chrome on " + site,
                                 {"Tovin works in its own tab, signed in as you on " + site + "."});
    };
    const std::vector<
        std::tuple<std::optional<std::string>, std::vector<std::string>, GateExpected>>
        cases = {
            {std::nullopt, {}, GateExpected::block(webOnly)},
            {"file:///Users/x/page.html", {}, GateExpected::block(webOnly)},
            {"mailto:someone@example.org", {}, GateExpected::block(webOnly)},
            {"https:/no-host", {}, GateExpected::block(webOnly)},
            {"https://www.Shop.example/item", {}, ask("shop.example")},
            {"https://www.shop.example/item", {"shop.example"}, GateExpected::allow()},
            {"https://mail.shop.example/", {"shop.example"}, GateExpected::allow()},
            {"https://news.example.com/",
             {"example.com"},
             GateExpected::block("news.example.com is on your never visit list")},
        };
    for (const auto& [address, allowed, expected] : cases) {
        const std::optional<Url> url = address ? Url::parse(*address) : std::nullopt;
        ASSERT_EQ(url.has_value(), address.has_value()) << *address;
        expectDecision(gatekeeper.chromeSiteDecision(url, allowed), expected,
                       address.value_or("<none>"));
    }
}

TEST_F(GatekeeperTest, DecisionsCompareTheirApprovalsWholeIdIncluded) {
    const auto first = gatekeeper.decide(ComputerAction::click(labelled("Send")), {});
    const auto second = gatekeeper.decide(ComputerAction::click(labelled("Send")), {});
    EXPECT_NE(first, second);  // a new id every time
    EXPECT_EQ(first, GateDecision::needsApproval(*first.approval()));
    EXPECT_EQ(GateDecision::block("x"), GateDecision::block("x"));
    EXPECT_NE(GateDecision::block("x"), GateDecision::block("y"));
    EXPECT_NE(GateDecision::block("x"), GateDecision::allow());
}

// The "gate" event, written through a trace log that is on.
class GateTraceTest : public ::testing::Test {
  protected:
    GateTraceTest() {
        TraceLog::Options options;
        options.fromEnvironment = true;
        options.folder = [this] { return logs.path(); };
        options.clock = &clock;
        options.wallClock = [] { return kDay; };
        options.processName = "Tovin";
        options.currentTask = [] { return TaskScope::id(); };
        log.emplace(std::move(options));
        installed.emplace(*log);
    }

    std::vector<Json> events() const {
        std::ifstream in(logs / ("trace-" + Trace::day(kDay) + ".jsonl"));
        std::vector<Json> read;
        for (std::string line; std::getline(in, line);) {
            read.push_back(Json::parse(line));
        }
        return read;
    }

    static inline const auto kDay =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1741529002507));
    test::TempDir logs;
    ManualClock clock;
    std::optional<TraceLog> log;
    std::optional<TraceLog::Override> installed;
};

TEST_F(GateTraceTest, NamesTheActionWithoutWhatItTypesAndTagsTheTask) {
    const Gatekeeper gatekeeper({"blocked.example"});
    const Uuid id = *Uuid::parse("ABCDEF12-0000-4000-8000-000000000000");
    {
        TaskScope::Binding bound(id);
        gatekeeper.evaluate(ComputerAction::type("my secret passphrase\n"), composer());
        gatekeeper.evaluate(ComputerAction::browse({"read", Url::parse("https://blocked.example")}),
                            {});
    }
    const auto written = events();
    ASSERT_EQ(written.size(), 3u);  // the browse goal's start address is evaluated as well

    EXPECT_EQ(written[0]["kind"], "gate");
    EXPECT_EQ(written[0]["task"], "ABCDEF12");
    EXPECT_EQ(written[0]["url"], "https://chat.example/room");
    const std::string action = written[0]["action"];
    EXPECT_EQ(action.find("secret"), std::string::npos) << action;
    EXPECT_NE(action.find("20 characters"), std::string::npos) << action;
    EXPECT_NE(written[0]["decision"].get<std::string>().find("send"), std::string::npos);

    EXPECT_TRUE(written[1]["url"].is_null());
    EXPECT_EQ(written[1]["decision"], "block: blocked.example is on your never visit list");
    EXPECT_EQ(written[2]["decision"], "block: blocked.example is on your never visit list");
}

}  // namespace
}  // namespace tovin
