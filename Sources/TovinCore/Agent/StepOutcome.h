#pragma once

#include <array>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// How a step that the agent loop tried ended. Stored by its case name in the trajectory log; any
// other name fails the whole value (see caseNamed in Json/Codec.h for reading a bare name).
enum class StepOutcome {
    performed,  // the computer carried the action out
    declined,   // the person said no to it
    blocked,    // the person's settings forbid it
    failed,     // the computer could not carry it out
    stopped,    // the task was stopped at this step
};

template <>
struct EnumCases<StepOutcome> {
    static constexpr std::array<std::string_view, 5> names{"performed", "declined", "blocked",
                                                           "failed", "stopped"};
};

}  // namespace tovin
