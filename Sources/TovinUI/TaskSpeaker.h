#pragma once

#include <string>

#include "TovinUI/Tokens.h"

namespace tovin {

// Who works on a task, as its chat header shows them: the name read to assistive technology, the
// role written before the status line, and the colour the mascot is drawn in. A plain value.
struct TaskSpeaker {
    std::string name;
    std::string role;
    AdaptiveColor tint;

    // The built-in assistant: "Tovin", role "Tovin", in the brand colour.
    static const TaskSpeaker& tovin();

    friend bool operator==(const TaskSpeaker&, const TaskSpeaker&) = default;
};

}  // namespace tovin
