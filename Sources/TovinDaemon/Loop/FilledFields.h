#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"

namespace tovin {

// The fields a task set on the pages it worked on, and whether they still hold what it set. A
// page may change or empty a value after it was typed — a wizard's "Back" that puts the time
// back to its first choice, a date component that empties itself — and a press that sends the
// form then sends what the person never asked for. The agent loop records each typing, filling
// and choosing it carried out (as the field shows it right after), reads the page's fields back
// before each press that may send them and at the finish, and lists them on the card of a buy.
//
// A value counts as held when the field shows what was asked: the same text (case, blanks and
// punctuation aside), the same day, time or number written another way ("15/01/2027" for
// "2027-01-15", "09:00" for "9:00"), or the asked text cut short with an ellipsis; never a longer
// value that holds it ("12" for "2") nor its digits in another order (3 April for 4 March). A
// value the task's own click or key changed (a suggestion, a date picked in a calendar, a
// stepper) is what the task set, unless the page put the field back to what it showed before the
// task set it; a day, time or number chosen by a click is read back like a typed one. An empty
// field is held once a press sent its form; a press that deletes sends nothing. Secret and card
// fields, and values shaped like a card's number or security code, are never kept.
//
// One per run, used on the run's thread only.
class FilledFields {
  public:
    // A field that does not hold what the task set.
    struct Changed {
        std::string label;
        std::string asked;  // what the task set
        std::string shown;  // what the field shows now; empty: nothing
        friend bool operator==(const Changed&, const Changed&) = default;
    };

    // Whether carrying out `action` on `look` presses what may send a form: a button or a link
    // (or a control the look does not show), Return, or a typing with a line break.
    static bool presses(const ComputerAction& action, const ScreenSnapshot& look);

    // Before carrying out `action` on `look`, when it presses: the first field of the look's page
    // that the task set and that does not hold its value (the field the action itself types into
    // aside).
    std::optional<Changed> beforePress(const ComputerAction& action,
                                       const ScreenSnapshot& look) const;

    // After `action`, planned on `before`, was carried out, leaving `after` (null when it could
    // not be looked at): keeps the fields it set as `after` shows them, and what the task's
    // clicks and presses did to the others. A field it set that the page emptied at once (and
    // that does not show elsewhere on the page, as a chip or a tag does) is returned: the step
    // did not hold.
    std::optional<Changed> carriedOut(const ComputerAction& action, const ScreenSnapshot& before,
                                      const ScreenSnapshot* after);

    // At the finish: the first field of the look's page that the task set and that does not hold.
    std::optional<Changed> atFinish(const ScreenSnapshot& look) const;

    // What the task set on the look's page, in the order it set it: each field's label and value.
    std::vector<std::pair<std::string, std::string>> on(const ScreenSnapshot& look) const;

    // Whether the look's page still shows a value the task set there that no press has sent
    // (a search box's or a suggestion list's words aside): leaving the page loses it.
    bool typedUnsent(const ScreenSnapshot& look) const;
    // The person said no to the press that would have sent the look's page: what the task typed
    // there was for that press, and leaving the page loses nothing they still want.
    void giveUp(const ScreenSnapshot& look);

    // Why a press was not carried out, or a setting did not hold: for the planner and the
    // timeline.
    static std::string reason(const Changed& changed);
    // The finish's hint to the planner, and its notice to the person.
    static std::string hint(const Changed& changed);
    static std::string notice(const Changed& changed);

  private:
    struct Field {
        std::string page;
        std::string label;
        std::size_t ordinal = 0;  // among the page's fields of this label
        std::string asked;
        std::string shown;
        bool sent = false;     // a press sent its form since it was set
        bool givenUp = false;  // the press it was typed for was declined
        // What the field showed before the task first set it: the page putting it back is no
        // choice of the task's.
        std::optional<std::string> original = std::nullopt;
    };

    // After a click on a control whose words are a day, a time or a number: the fields it changed
    // are kept as set by the task, and the first that does not show what was clicked is returned.
    std::optional<Changed> chosenByClick(const ComputerAction& action, const ScreenSnapshot& before,
                                         const ScreenSnapshot* after);

    std::optional<Changed> firstChanged(
        const ScreenSnapshot& look,
        const std::optional<std::pair<std::string, std::size_t>>& except) const;
    void keep(Field field);

    std::vector<Field> fields_;
};

}  // namespace tovin
