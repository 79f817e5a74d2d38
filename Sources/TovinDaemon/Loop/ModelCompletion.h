#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/ScreenSnapshot.h"

// The model's second opinion on a finish, the parts that do not depend on how it is asked: what
// of the screen it is shown, and how its reply is read. Pure; any thread.
namespace tovin::ModelCompletion {

// The screen as the model is shown it: the labels of the "file" elements (the task's files), in
// screen order, and the title, a line break and the labels of all other elements, one a line.
struct ShownScreen {
    std::vector<std::string> files;
    std::string screen;
    friend bool operator==(const ShownScreen&, const ShownScreen&) = default;
};
ShownScreen shown(const ScreenSnapshot& snapshot);

// What the reply says is still missing: nothing unless its first JSON object has "complete"
// holding false (or the number 0; 1 and true read as true, other numbers and strings as no
// answer at all). Then the "missing" text, trimmed of blanks, or "the result is not visible yet"
// when it is absent, not a text or blank.
std::optional<std::string> verdict(std::string_view reply);

}  // namespace tovin::ModelCompletion
