#include "TovinCore/Skills/BuiltInSkills.h"

#include <span>
#include <string_view>

namespace tovin {

// Generated at build time from Skills/BuiltIn/*.md, in the order of their numbered names.
std::span<const std::string_view> builtInSkillTexts();

namespace BuiltInSkills {

const std::vector<SkillGuide>& all() {
    static const std::vector<SkillGuide> skills = [] {
        std::vector<SkillGuide> parsed;
        for (const std::string_view text : builtInSkillTexts()) {
            if (auto skill = SkillGuide::read(text, true)) {
                parsed.push_back(std::move(*skill));
            }
        }
        return parsed;
    }();
    return skills;
}

}  // namespace BuiltInSkills
}  // namespace tovin
