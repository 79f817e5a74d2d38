#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// The one error of reading a planner's reply. It carries a case and its payload but no sentence
// of its own: each planner words its own retry hint for the model from them. `what()` names the
// case and payload for diagnostics only.
class PlanParseError : public Error {
  public:
    enum class Case {
        badElement,      // an element number that is not an index of the snapshot's elements
        badURL,          // the text given to open is not an http or https address
        badLabel,        // no visible element matches the label
        ambiguousLabel,  // the label leads to several controls; carries the sentence naming them
        readPage,        // a read was asked for a web address instead of a file
        staleLook,       // a tool call quoted an old screen; carries the current look, if any
        unknownTool,     // a tool name the planner does not offer
        noJSON,          // no JSON object could be found, repaired or salvaged
        unknownShape,    // an object, but no finish, give-up, help request or readable action
        notAControl,     // a click or download names a line of words that holds no control
    };
    // Nothing (noJSON, unknownShape), the element number (badElement), the text (badURL,
    // badLabel, ambiguousLabel, readPage, unknownTool; the line's words for notAControl) or the
    // current look (staleLook).
    using Payload =
        std::variant<std::monostate, std::int64_t, std::string, std::optional<std::string>>;

    static PlanParseError badElement(std::int64_t index) { return {Case::badElement, index}; }
    static PlanParseError badURL(std::string text) { return {Case::badURL, std::move(text)}; }
    static PlanParseError badLabel(std::string label) { return {Case::badLabel, std::move(label)}; }
    static PlanParseError ambiguousLabel(std::string sentence) {
        return {Case::ambiguousLabel, std::move(sentence)};
    }
    static PlanParseError readPage(std::string address) {
        return {Case::readPage, std::move(address)};
    }
    static PlanParseError staleLook(std::optional<std::string> current) {
        return {Case::staleLook, Payload(std::in_place_index<3>, std::move(current))};
    }
    static PlanParseError unknownTool(std::string name) {
        return {Case::unknownTool, std::move(name)};
    }
    static PlanParseError notAControl(std::string words) {
        return {Case::notAControl, std::move(words)};
    }
    static PlanParseError noJSON() { return {Case::noJSON, std::monostate()}; }
    static PlanParseError unknownShape() { return {Case::unknownShape, std::monostate()}; }

    Case kind() const { return case_; }
    const Payload& payload() const { return payload_; }

    friend bool operator==(const PlanParseError& a, const PlanParseError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

  private:
    PlanParseError(Case kind, Payload payload);

    Case case_;
    Payload payload_;
};

}  // namespace tovin
