#include "TovinCore/Skills/BuiltInSkills.h"

#include <span>
#include <string_view>
#include <utility>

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

std::string_view currentName(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> renamed[] = {
        {"use-a-mac-app", "use-a-desktop-app"},
    };
    for (const auto& [before, now] : renamed) {
        if (name == before) {
            return now;
        }
    }
    return name;
}

}  // namespace BuiltInSkills
}  // namespace tovin
