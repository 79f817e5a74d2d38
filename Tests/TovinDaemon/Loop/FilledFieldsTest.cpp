#include "TovinDaemon/Loop/FilledFields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovin {
namespace {

using Changed = FilledFields::Changed;

struct Shown {
    std::string role;
    std::string label;
    std::optional<std::string> value = std::nullopt;  // none: a control without a value
};

// A look of the booking page: each control with a reference, a field with its value.
ScreenSnapshot look(const std::vector<Shown>& shown,
                    const std::string& address = "https://book.example/table") {
    ScreenSnapshot snapshot;
    snapshot.context.url = Url::parse(address);
    int ref = 0;
    for (const Shown& control : shown) {
        ScreenElement element(control.role, control.label, 0, 0, "r" + std::to_string(++ref));
        if (control.value) {
            element.detail = control.value->empty() ? "empty" : "value \"" + *control.value + "\"";
        }
        snapshot.elements.push_back(std::move(element));
    }
    return snapshot;
}

ComputerAction typeInto(const std::string& label, const std::string& text) {
    return ComputerAction::type(text, ActionTarget{.label = label});
}

ComputerAction press(const std::string& label) {
    return ComputerAction::click(ActionTarget{.label = label});
}

// One step of a script: the action, the look it was planned on and the look it left.
struct Step {
    ComputerAction action;
    ScreenSnapshot before;
    ScreenSnapshot after;
};

// The values a page changed or emptied after the task set them are caught before the press that
// would send them, or at once when the page empties one as it is set; what the page wrote back in
// its own form, what the task's own clicks chose and what a press sent and cleared are not.
TEST(FilledFieldsTest, APressIsHeldBackWhileAFieldTheTaskSetDoesNotHoldIt) {
    const Shown next{"push button", "Next"};
    const Shown book{"push button", "Book"};
    const auto time = [](const std::string& value) { return Shown{"combo box", "Time", value}; };
    const auto date = [](const std::string& value) {
        return Shown{"entry", "Check-in date", value};
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<Changed> emptiedAtOnce;  // by the last step
        ComputerAction last;                   // the press, planned on `lastLook`
        ScreenSnapshot lastLook;
        std::optional<Changed> held;
    };
    const ScreenSnapshot review = look({{"paragraph", "Table at 15:00"}, {"push button", "Back"}});
    const std::vector<Case> cases{
        {"a wizard's Back put the time back to its first choice",
         {{ComputerAction::select(ActionTarget{.label = "Time"}, "15:00"),
           look({time("10:00"), next}), look({time("15:00"), next})},
          {press("Next"), look({time("15:00"), next}), review},
          {press("Back"), review, look({time("10:00"), next})}},
         std::nullopt,
         press("Next"),
         look({time("10:00"), next}),
         Changed{"Time", "15:00", "10:00"}},
        {"set again after the page changed it",
         {{press("Back"), review, look({time("10:00"), next})},
          {ComputerAction::select(ActionTarget{.label = "Time"}, "15:00"),
           look({time("10:00"), next}), look({time("15:00"), next})}},
         std::nullopt,
         press("Next"),
         look({time("15:00"), next}),
         std::nullopt},
        {"a date the page emptied as it was set",
         {{typeInto("Check-in date", "15 January 2027"), look({date(""), book}),
           look({date(""), book})}},
         Changed{"Check-in date", "15 January 2027", ""},
         press("Book"),
         look({date(""), book}),
         Changed{"Check-in date", "15 January 2027", ""}},
        {"a date the page emptied when the next field was typed into",
         {{typeInto("Check-in date", "15 January 2027"), look({date(""), book}),
           look({date("2027-01-15"), book})},
          {typeInto("Guests", "2"), look({date("2027-01-15"), {"entry", "Guests", ""}, book}),
           look({date(""), {"entry", "Guests", "2"}, book})}},
         std::nullopt,
         press("Book"),
         look({date(""), {"entry", "Guests", "2"}, book}),
         Changed{"Check-in date", "15 January 2027", ""}},
        {"a date the page wrote back in its own form",
         {{typeInto("Check-in date", "15 January 2027"), look({date(""), book}),
           look({date("2027-01-15"), book})}},
         std::nullopt,
         ComputerAction::key("Return"),
         look({date("15/01/2027"), book}),
         std::nullopt},
        {"a suggestion the task clicked",
         {{typeInto("From", "NYC"), look({{"entry", "From", ""}}),
           look({{"entry", "From", "NYC"}, {"option", "New York (all airports)"}})},
          {ComputerAction::click(ActionTarget{.label = "New York (all airports)"}),
           look({{"entry", "From", "NYC"}, {"option", "New York (all airports)"}}),
           look({{"entry", "From", "New York (all airports)"}, {"push button", "Search"}})}},
         std::nullopt,
         press("Search"),
         look({{"entry", "From", "New York (all airports)"}, {"push button", "Search"}}),
         std::nullopt},
        {"a coupon the page cleared once applied",
         {{typeInto("Coupon", "SAVE10"), look({{"entry", "Coupon", ""}, {"push button", "Apply"}}),
           look({{"entry", "Coupon", "SAVE10"}, {"push button", "Apply"}})},
          {press("Apply"), look({{"entry", "Coupon", "SAVE10"}, {"push button", "Apply"}}),
           look({{"entry", "Coupon", ""}, {"push button", "Pay"}})}},
         std::nullopt,
         press("Pay"),
         look({{"entry", "Coupon", ""}, {"push button", "Pay"}}),
         std::nullopt},
        {"an address the page turned into a chip",
         {{typeInto("To", "ann@example.com"), look({{"entry", "To", ""}}),
           look({{"entry", "To", ""}, {"push button", "ann@example.com \u00D7"}})}},
         std::nullopt,
         press("Send"),
         look({{"entry", "To", ""}, {"push button", "Send"}}),
         std::nullopt},
        {"another page's field of the same name",
         {{ComputerAction::select(ActionTarget{.label = "Time"}, "15:00"),
           look({time("10:00"), next}), look({time("15:00"), next})}},
         std::nullopt,
         press("Next"),
         look({time("10:00"), next}, "https://book.example/other"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilledFields fields;
        std::optional<Changed> emptied;
        for (const Step& step : c.steps) {
            emptied = fields.carriedOut(step.action, step.before, &step.after);
        }
        EXPECT_EQ(emptied, c.emptiedAtOnce);
        EXPECT_EQ(fields.beforePress(c.last, c.lastLook), c.held);
        // What a press would not send, the finish names too.
        EXPECT_EQ(fields.atFinish(c.lastLook), c.held);
    }
}

// One step carried out: `action`, planned on `before`, left `after`.
std::optional<Changed> carry(FilledFields& fields, const ComputerAction& action,
                             const ScreenSnapshot& before, const ScreenSnapshot& after) {
    return fields.carriedOut(action, before, &after);
}

// A value is held only when the field shows what was asked, written another way at most; a
// longer value that contains it or the same digits in another order are changes.
TEST(FilledFieldsTest, AValueIsHeldOnlyAsTheSameTextDayTimeOrNumber) {
    struct Case {
        const char* asked;
        const char* shown;
        bool held;
    };
    for (const Case& c : {
             Case{"2", "12", false},
             Case{"2", "2.00", true},
             Case{"1,500", "1500", true},
             Case{"1.5", "15", false},
             Case{"9:00", "19:00", false},
             Case{"9:00", "09:00", true},
             Case{"9:00 PM", "21:00", true},
             Case{"2027-03-04", "2027-04-03", false},
             Case{"2027-03-04", "04/03/2027", true},
             Case{"15 January 2027", "2027-01-15", true},
             Case{"15 January 2027", "2027-01-16", false},
             Case{"+39 333 1234567", "+393331234567", true},
             Case{"Ann", "Anna", false},
             Case{"Via Roma 12", "via roma 12", true},
         }) {
        SCOPED_TRACE(std::string(c.asked) + " / " + c.shown);
        FilledFields fields;
        carry(fields, typeInto("Value", c.asked), look({{"entry", "Value", ""}}),
              look({{"entry", "Value", c.asked}}));
        const std::optional<Changed> held =
            fields.atFinish(look({{"entry", "Value", c.shown}, {"push button", "Save"}}));
        EXPECT_EQ(held, c.held ? std::nullopt : std::optional(Changed{"Value", c.asked, c.shown}));
    }
}

// What a press did to the fields decides what the task set: a delete sends nothing typed, a
// page's reset after the task pressed another control is not the task's choice, and a day,
// time or number chosen by a click is read back like a typed one.
TEST(FilledFieldsTest, APressCountsForTheFieldsByWhatItDid) {
    const Shown phone{"entry", "Phone", "+39 333 1234567"};
    {
        SCOPED_TRACE("a delete sends no typed value; a save does");
        for (const char* pressed : {"Delete account", "Save"}) {
            FilledFields fields;
            carry(fields, typeInto("Phone", "+39 333 1234567"), look({{"entry", "Phone", ""}}),
                  look({phone}));
            const ScreenSnapshot form =
                look({phone, {"push button", "Delete account"}, {"push button", "Save"}});
            const ScreenSnapshot emptied = look({{"entry", "Phone", ""}});
            fields.carriedOut(press(pressed), form, &emptied);
            EXPECT_EQ(fields.atFinish(emptied),
                      std::string(pressed) == "Save"
                          ? std::nullopt
                          : std::optional(Changed{"Phone", "+39 333 1234567", ""}))
                << pressed;
        }
    }
    {
        SCOPED_TRACE("a coupon's Apply that put the time back");
        FilledFields fields;
        const auto page = [](const char* time) {
            return look({{"combo box", "Time", time}, {"push button", "Apply coupon"}});
        };
        carry(fields, ComputerAction::select(ActionTarget{.label = "Time"}, "15:00"), page("10:00"),
              page("15:00"));
        carry(fields, press("Apply coupon"), page("15:00"), page("10:00"));
        EXPECT_EQ(fields.atFinish(page("10:00")), (Changed{"Time", "15:00", "10:00"}));
    }
    {
        SCOPED_TRACE("a day clicked on a date grid");
        const auto grid = [](const char* date) {
            return look({{"entry", "Date", date}, {"push button", "12"}, {"push button", "17"}});
        };
        FilledFields right;
        EXPECT_EQ(carry(right, press("17"), grid(""), grid("2027-02-17")), std::nullopt);
        EXPECT_EQ(right.on(grid("2027-02-17")),
                  (std::vector<std::pair<std::string, std::string>>{{"Date", "2027-02-17"}}));
        EXPECT_EQ(right.atFinish(grid("2027-02-12")),
                  (Changed{"Date", "2027-02-17", "2027-02-12"}));
        FilledFields wrong;
        EXPECT_EQ(carry(wrong, press("17"), grid(""), grid("2027-02-12")),
                  (Changed{"Date", "17", "2027-02-12"}));
    }
}

// The card of a buy lists what the task set on the page, as the fields hold it; never a secret's
// or a card's value, and never a page's other fields.
TEST(FilledFieldsTest, TheTaskSetsWhatItFilledOnThePage) {
    FilledFields fields;
    ScreenSnapshot form = look({{"entry", "Date", ""},
                                {"combo box", "Time", "10:00"},
                                {"spin button", "People", "1"},
                                {"entry", "Card number", ""},
                                {"password text", "PIN", ""}});
    ScreenSnapshot after = look({{"entry", "Date", "2027-01-15"},
                                 {"combo box", "Time", "15:00"},
                                 {"spin button", "People", "2"},
                                 {"entry", "Card number", "4111 1111 1111 1111"},
                                 {"password text", "PIN", ""}});
    after.elements[4].detail = "filled";
    EXPECT_EQ(fields.carriedOut(ComputerAction::fill(
                                    {{ActionTarget{.label = "Date"}, "15/01/2027"},
                                     {ActionTarget{.label = "Time"}, "15:00"},
                                     {ActionTarget{.label = "People"}, "2"},
                                     {ActionTarget{.label = "Card number"}, "4111 1111 1111 1111"},
                                     {ActionTarget{.label = "PIN"}, "1234"}}),
                                form, &after),
              std::nullopt);
    EXPECT_EQ(fields.on(after), (std::vector<std::pair<std::string, std::string>>{
                                    {"Date", "2027-01-15"}, {"Time", "15:00"}, {"People", "2"}}));
    EXPECT_TRUE(fields.on(look({}, "https://book.example/other")).empty());

    // A card's number or security code by its shape, where the page gave no hint.
    ScreenSnapshot plain =
        look({{"entry", "Number", ""}, {"entry", "CVV", ""}, {"entry", "Guests", ""}});
    ScreenSnapshot typed = look({{"entry", "Number", "4111-1111-1111-1111"},
                                 {"entry", "CVV", "123"},
                                 {"entry", "Guests", "3"}});
    FilledFields shaped;
    shaped.carriedOut(
        ComputerAction::fill({{ActionTarget{.label = "Number"}, "4111-1111-1111-1111"},
                              {ActionTarget{.label = "CVV"}, "123"},
                              {ActionTarget{.label = "Guests"}, "3"}}),
        plain, &typed);
    EXPECT_EQ(shaped.on(typed),
              (std::vector<std::pair<std::string, std::string>>{{"Guests", "3"}}));

    EXPECT_EQ(FilledFields::reason(Changed{"Time", "15:00", "10:00"}),
              "The field \"Time\" shows \"10:00\", but it was set to \"15:00\": the page changed "
              "it. Set it again, then go on.");
    EXPECT_EQ(FilledFields::notice(Changed{"Check-in date", "15 January 2027", ""}),
              "Not done: \u201CCheck-in date\u201D is empty, not \u201C15 January 2027\u201D as "
              "asked. Check before relying on the answer below.");
}

// What the task typed on a page is there to lose until a press sends it; the words of a search
// or a suggestion list, and what the page no longer shows, are not.
TEST(FilledFieldsTest, TypedTextIsUnsentUntilAPressSendsIt) {
    const ScreenSnapshot empty = look({{"entry", "Message", ""},
                                       {"entry", "Search mail", ""},
                                       {"combo box", "City", ""},
                                       {"link", "Inbox"},
                                       {"push button", "Send"}});
    const ScreenSnapshot written = look({{"entry", "Message", "Back on Monday"},
                                         {"entry", "Search mail", "invoice"},
                                         {"combo box", "City", "Roma"},
                                         {"link", "Inbox"},
                                         {"push button", "Send"}});
    FilledFields lookedUp;
    lookedUp.carriedOut(typeInto("Search mail", "invoice"), empty, &written);
    lookedUp.carriedOut(typeInto("City", "Roma"), empty, &written);
    EXPECT_FALSE(lookedUp.typedUnsent(written));

    FilledFields fields;
    EXPECT_FALSE(fields.typedUnsent(written)) << "nothing typed by the task";
    fields.carriedOut(typeInto("Message", "Back on Monday"), empty, &written);
    EXPECT_TRUE(fields.typedUnsent(written));
    EXPECT_FALSE(fields.typedUnsent(
        look({{"entry", "Message", "Back on Monday"}}, "https://book.example/other")))
        << "another page";
    EXPECT_FALSE(fields.typedUnsent(empty)) << "no longer shown";
    fields.carriedOut(press("Send"), written, &empty);
    EXPECT_FALSE(fields.typedUnsent(written)) << "sent";
}

}  // namespace
}  // namespace tovin
