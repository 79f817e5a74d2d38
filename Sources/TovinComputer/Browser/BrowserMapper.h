#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Turns the computer-use driver's browser-state reply ("semantic_v2": the page, its element
// references and an indented outline) into the screen snapshot the planners read: each control
// once with the driver's element reference, text blocks as plain labels (with the references of
// the controls around them, `ScreenElement::holds`), an open dialog's name before its lines, the
// form fields with whether they are filled and secret, and whether the focus is in a message
// composer. A field's value never reaches a label: it goes to the element's detail, cut to 80
// characters ("value \"…\"" or "empty"; a secret field's only "filled" or "empty"), with a list's
// options, a box's "checked" or "not checked" and "covered" when something lies over it.
//
// Pure functions: no state, no input or output, no failures (whatever is missing or mistyped
// counts as absent). Safe to call from any thread.
namespace BrowserMapper {

// One line of the outline.
struct Line {
    int depth = 0;           // leading spaces divided by two
    std::string role;        // lower case
    std::string name;        // the quoted name, empty when none
    std::string value;       // the text after ": ", empty when none
    std::string attributes;  // inside the trailing brackets, empty when none
    friend bool operator==(const Line&, const Line&) = default;
};

// Driver roles of actionable elements, and the element role shown for each.
const std::map<std::string, std::string, std::less<>>& controls();
// Driver roles of text blocks, and the element role shown for each.
const std::map<std::string, std::string, std::less<>>& blocks();

ScreenSnapshot snapshot(const Json& reply, const std::optional<Bytes>& screenshot);
// The current value of each element reference (empty when the entry holds none); unfolded, uncut.
std::map<std::string, std::string> values(const Json& reply);
std::vector<Line> parse(std::string_view outline);
// White-space runs folded to one space, trimmed, and cut to `limit` characters followed by "…".
std::string clean(const std::optional<std::string>& text, std::size_t limit);

}  // namespace BrowserMapper

}  // namespace tovin
