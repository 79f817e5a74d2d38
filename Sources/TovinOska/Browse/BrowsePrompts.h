#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Browsing/BrowseControl.h"
#include "TovinCore/Engine/ChatTurn.h"

namespace tovin {
struct BrowsePage;
}

// The browsing sub-agent's step with a chat model: what a page offers, the two turns of one step,
// the reading of the model's reply, and the report that goes back to the planner when a run ends.
// Pure; any thread may call them.
namespace tovin::BrowsePrompts {

// One operation already carried out in this browse run.
struct Done {
    std::string action;                 // what was acted on (the control's label)
    std::string kind;                   // the control's kind by name ("click", "fill", …)
    std::optional<std::string> text{};  // what was typed, if anything
    bool pageChanged = false;           // the page changed after the operation
    bool repeated = false;              // it led back to a page already seen in this run

    friend bool operator==(const Done&, const Done&) = default;
};

// What to do next on a page.
struct Choice {
    enum class Kind {
        act,      // act on `control`; `text` is what to type (fill controls only)
        done,     // the goal is reached, or the next step would buy, send or submit
        blocked,  // nothing offered can make progress
    };

    Kind kind = Kind::blocked;
    BrowseControl control{};  // only for act
    // For act, the text to type; for done and blocked, the note saying what the page shows or why.
    std::optional<std::string> text{};

    static Choice act(BrowseControl control, std::optional<std::string> text = std::nullopt) {
        return Choice{Kind::act, std::move(control), std::move(text)};
    }
    static Choice done(std::optional<std::string> note = std::nullopt) {
        return Choice{Kind::done, {}, std::move(note)};
    }
    static Choice blocked(std::optional<std::string> note = std::nullopt) {
        return Choice{Kind::blocked, {}, std::move(note)};
    }

    friend bool operator==(const Choice&, const Choice&) = default;
};

// What one page offers. Elements are numbered from 1 in page order (element n at position n - 1).
struct Space {
    using Element = std::map<std::string, std::string>;

    std::vector<Element> elements;
    // "CLICK", "TYPE_TEXT" or "SELECT" -> target id ("3", or "3:2" for a dropdown's option) ->
    // the control that carries it out.
    std::map<std::string, std::map<std::string, BrowseControl>> targets;
    // Page operation ("ENTER", "ESCAPE", "BACK", "SCROLL_DOWN", "SCROLL_UP", "WAIT") -> control.
    std::map<std::string, BrowseControl> controls;

    // The element operations offered, then the page operations, then "DONE" and "BLOCKED".
    std::vector<std::string> operations() const;

    friend bool operator==(const Space&, const Space&) = default;
};

// Longest text accepted for one TYPE_TEXT, in characters.
inline constexpr std::size_t typedTextLimit = 2000;

Space space(const BrowsePage& page);

// A dropdown option's own text: its control's label after the last "→", trimmed of spaces and tabs.
std::string optionText(std::string_view label);

// The fixed system text of a step (eleven lines).
const std::string& rules();

// The system turn and the user turn (compact JSON with sorted keys) of one step; only the last
// ten entries of `history` are sent.
std::vector<ChatTurn> request(std::string_view goal, const BrowsePage& page,
                              const std::vector<Done>& history);

// The model's reply read against the page the request was built from; nothing when the reply is
// unusable.
std::optional<Choice> parse(std::string_view reply, const BrowsePage& page);

// What goes back to the planner when a run ends: the ending, the last 30 steps and the page.
std::string report(std::string_view ending, const std::vector<std::string>& steps,
                   const BrowsePage* page);

}  // namespace tovin::BrowsePrompts
