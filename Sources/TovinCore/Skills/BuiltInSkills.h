#pragma once

#include <string_view>
#include <vector>

#include "TovinCore/Skills/SkillGuide.h"

// The 35 skills that ship with the app, so that common chores have written steps from the first
// start. Their SKILL.md texts live in Skills/BuiltIn and are compiled into the program.
namespace tovin::BuiltInSkills {

// The built-in skills in their fixed order, each built in and without a source. Parsed once, on
// the first call from any thread; never changes afterwards.
const std::vector<SkillGuide>& all();

// The built-in skill's name now for a name it had before ("use-a-mac-app" is
// "use-a-desktop-app"); any other name as it is. What a record written before the rename holds (a
// specialist's skills, a request's "/name", a person's own skill made from the built-in one)
// reads as the skill it meant.
std::string_view currentName(std::string_view name);

}  // namespace tovin::BuiltInSkills
