#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// One suggested answer of a choice card: the answer sent when it is picked, and an optional
// explanation shown under it and never sent. A task writes both in one text, split by " — "
// (space, em dash, space): "By train — faster, 1 h 30".
struct ChoiceOption {
    std::string title;
    std::optional<std::string> detail;

    // Splits at the first " — ": the title is what comes before it, the detail the rest (later
    // separators kept), each with spaces and tabs trimmed (not line breaks); no detail when the
    // rest is empty. An em dash without spaces around it does not split.
    static ChoiceOption parsing(std::string_view text);

    friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

}  // namespace tovin
