#include "TovinCore/Localization/InterfaceLanguage.h"

#include <algorithm>
#include <cstdlib>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin::InterfaceLanguage {

std::optional<std::string> processEnvironment(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string_view> offeredLanguage(std::string_view tag) {
    const auto end = tag.find_first_of("-_.@");
    std::string code(tag.substr(0, end));
    std::transform(code.begin(), code.end(), code.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (std::string_view language : offered) {
        if (code == language) {
            return language;
        }
    }
    return std::nullopt;
}

std::string_view choose(const UserDefaults& defaults, const Environment& environment) {
    if (const auto preferred = defaults.stringArray("AppleLanguages");
        preferred && !preferred->empty()) {
        for (const std::string& entry : *preferred) {
            if (const auto language = offeredLanguage(entry)) {
                return *language;
            }
        }
        return english;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = environment(variable);
        if (value && !value->empty()) {
            return offeredLanguage(*value).value_or(english);
        }
    }
    return english;
}

}  // namespace tovin::InterfaceLanguage
