#include "TovinCore/Localization/AppLanguage.h"

#include <nlohmann/json.hpp>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {
constexpr std::array<std::string_view, 5> rawValues{"system", "en", "it", "es", "fr"};
constexpr std::string_view key = "AppleLanguages";
}  // namespace

std::optional<AppLanguage> AppLanguage::fromRawValue(std::string_view text) {
    for (Value value : allCases) {
        if (rawValues[value] == text) {
            return AppLanguage(value);
        }
    }
    return std::nullopt;
}

std::string_view AppLanguage::rawValue() const {
    return rawValues[value_];
}

std::string AppLanguage::label() const {
    switch (value_) {
        case system:
            return loc("Same as the system");
        case en:
            return "English";
        case it:
            return "Italiano";
        case es:
            return "Espa\u00F1ol";
        case fr:
            return "Fran\u00E7ais";
    }
    return {};
}

AppLanguage AppLanguage::current(const UserDefaults& defaults) {
    const auto stored = defaults.persistentValue(std::string(key));
    if (!stored || !stored->is_array() || stored->empty()) {
        return system;
    }
    for (const auto& entry : *stored) {
        if (!entry.is_string()) {
            return system;
        }
    }
    const std::string first = text::prefix(stored->front().get<std::string>(), 2);
    return fromRawValue(first).value_or(system);
}

AppLanguage AppLanguage::current() {
    return current(*UserDefaults::standard());
}

void AppLanguage::save(UserDefaults& defaults) const {
    // The defaults keep the change in force for this run even when the file cannot be written,
    // and say so themselves.
    if (value_ == system) {
        defaults.tryRemove(std::string(key));
    } else {
        defaults.trySet(std::string(key), nlohmann::json::array({std::string(rawValue())}));
    }
}

void AppLanguage::save() const {
    save(*UserDefaults::standard());
}

}  // namespace tovin
