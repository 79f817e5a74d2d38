#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/PlannedStep.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinOska/Plan/PlanParseError.h"
#include "TovinPlatform/Json/JsonFwd.h"

// Reading a JSON-line planner's reply: one small JSON object, which small models wrap in prose,
// break off, or scatter with stray quotes and commas. The reply becomes one PlannedStep, or a
// PlanParseError that the planner turns into a retry hint. Replies are outside text: every
// pattern here runs with a time limit and gives up on the repair rather than hang.
//
// Pure functions; any thread may call them.
namespace tovin::PlanParser {

using RoleSet = std::set<std::string, std::less<>>;

// ---- The reply ---------------------------------------------------------------------------------

// A reply read once: the object it holds (mended if need be, else what `salvaged` makes of its
// words), for the readers below to share instead of each reading the text again. A long reply is
// then held twice at most (its text and the object), and `parse` moves its texts out.
class Reply {
  public:
    explicit Reply(std::string_view text);
    ~Reply();
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;

    // The object found; null when there is none (or once `parse` has taken it).
    const Json* object() const { return object_.get(); }

  private:
    friend PlannedStep parse(Reply&& reply, const ScreenSnapshot& snapshot);

    std::unique_ptr<Json> object_;
};

// The step a reply asks for. "done" wins over "fail", "fail" over "help", and all three over an
// action. Throws PlanParseError: noJSON, unknownShape, or an action's own error.
PlannedStep parse(std::string_view reply, const ScreenSnapshot& snapshot);
// The same for a reply already read; its object is used up.
PlannedStep parse(Reply&& reply, const ScreenSnapshot& snapshot);

// The action step `reply` meant when it names elements that are not on `snapshot`: read as if
// each label it names that the screen lacks were a control there (the action's targets carry the
// label, no reference). Nothing when the reply asks for no action, or fails for another reason.
std::optional<PlannedStep::Act> unseen(std::string_view reply, const ScreenSnapshot& snapshot);
// The same for any reader of a step on a screen (a tool call's, say).
std::optional<PlannedStep::Act> unseen(
    const std::function<PlannedStep(const ScreenSnapshot&)>& read, const ScreenSnapshot& snapshot);

// What a planner tells the model when its reply pressed a line of words (`notAControl`):
// "“Drop your files here” is text, not a control: there is nothing to click there."
std::string notAControlSentence(std::string_view words);

// The first complete JSON object in `text` that parses (strictly) as an object, scanning by
// characters; a broken outer object may still hold a complete inner one. Nothing when none does,
// and nothing once the candidates tried add up to eight times the text's length (plus 64 KiB):
// only text built to have ever more broken objects nested in one another gets there. Objects
// nested deeper than the JSON codec's bound do not parse.
std::optional<Json> firstJSONObject(std::string_view text);

// `text` with a stray quote after a trailing comma, trailing commas and keys missing their
// closing quote mended, then closingBraces.
std::string repaired(std::string_view text);

// `text` with its missing closing braces added (and first a closing quote when it ends inside a
// string), trimmed of white space; unchanged when no brace is left open. Open arrays stay open.
std::string closingBraces(std::string_view text);

// {"help":"login"} when the text asks for a login in words, else nothing.
std::optional<Json> salvaged(std::string_view text);

// The value to keep for the rest of the task ("note", also inside "action"), as written; nothing
// when it is missing or blank.
std::optional<std::string> note(std::string_view reply);
std::optional<std::string> note(const Reply& reply);

// The plan step, counted from 1, that the reply finishes ("done_step", also inside "action").
std::optional<std::int64_t> doneStep(std::string_view reply);
std::optional<std::int64_t> doneStep(const Reply& reply);

// A whole number from a number, a string such as "3" or " [3] ", or an array holding only one of
// those; nothing for anything else, a fraction included. `value` null means nothing.
std::optional<std::int64_t> integer(const Json* value);

// The status line cut to its first seven words, without the outcome marks such as "(ok)" that
// models copy from the step history; "Working" when nothing is left.
std::string shortStatus(const std::optional<std::string>& status);

// ---- The action --------------------------------------------------------------------------------

// The roles preferred when a label names a control to click or download, or a field to type in.
const RoleSet& controlRoles();
const RoleSet& fieldRoles();

// The computer action of an action object. Throws PlanParseError: badElement, badLabel, badURL,
// readPage or unknownShape. Paths are passed on as written: the file layer checks them.
ComputerAction parseAction(const Json& action, const ScreenSnapshot& snapshot);

// The element a reference names: a number (as `integer` reads it) is an index, a non-empty string
// is a label searched among the elements on screen, after the first one whose label contains
// `near`, preferring `prefer`'s roles. On a screen whose controls carry handles, a label names a
// control with a handle; a label that only a line without one carries names the one control its
// line holds (`ScreenElement::holds`), and is refused with those controls named when it holds
// several. Nothing when `reference` is null or names nothing; throws badElement, badLabel or
// ambiguousLabel.
std::optional<ActionTarget> element(const Json* reference, const std::optional<std::string>& near,
                                    const ScreenSnapshot& snapshot, const RoleSet* prefer);

// The target of element `index`; throws badElement when there is no such element.
ActionTarget target(std::int64_t index, const ScreenSnapshot& snapshot);

// A sheet cell as text: 299.0 as "299", 2.5 as "2.5", null as "", a string as written.
std::string cellText(const Json& value);

// `destination`, with the source's extension added when it names a file without one: renaming
// march.pdf to paid gives paid.pdf.
std::string keepingExtension(std::string_view source, std::string_view destination);

// The status shown while an action runs, when the reply gives none.
std::string defaultStatus(const ComputerAction& action);

// The first key (in sorted order) of the reply's "action" object that is no key an action object
// may hold, for the retry hint; nothing when all are known or there is no action object.
std::optional<std::string> unknownAction(std::string_view reply);
std::optional<std::string> unknownAction(const Reply& reply);

}  // namespace tovin::PlanParser
