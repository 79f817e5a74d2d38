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

    EXPECT_EQ(FilledFields::reason(Changed{"Time", "15:00", "10:00"}),
              "The field \"Time\" shows \"10:00\", but it was set to \"15:00\": the page changed "
              "it. Set it again, then go on.");
    EXPECT_EQ(FilledFields::notice(Changed{"Check-in date", "15 January 2027", ""}),
              "Not done: \u201CCheck-in date\u201D is empty, not \u201C15 January 2027\u201D as "
              "asked. Check before relying on the answer below.");
}

}  // namespace
}  // namespace tovin
