#pragma once

#include <vector>

#include "TovinCore/Skills/SkillGuide.h"

// The 35 skills that ship with the app, so that common chores have written steps from the first
// start. Their SKILL.md texts live in Skills/BuiltIn and are compiled into the program.
namespace tovin::BuiltInSkills {

// The built-in skills in their fixed order, each built in and without a source. Parsed once, on
// the first call from any thread; never changes afterwards.
const std::vector<SkillGuide>& all();

}  // namespace tovin::BuiltInSkills
