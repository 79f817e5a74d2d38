#include "TovinApp/Settings/AppAppearance.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/Style.h"

namespace tovin {

std::optional<AppAppearance> AppAppearance::fromRawValue(std::string_view text) {
    for (const Value value : allCases) {
        if (AppAppearance(value).rawValue() == text) {
            return AppAppearance(value);
        }
    }
    return std::nullopt;
}

std::string_view AppAppearance::rawValue() const {
    switch (value_) {
        case system:
            return "system";
        case light:
            return "light";
        case dark:
            return "dark";
    }
    return "system";
}

std::string AppAppearance::label() const {
    switch (value_) {
        case system:
            return loc("System");
        case light:
            return loc("Light");
        case dark:
            return loc("Dark");
    }
    return {};
}

AppAppearance AppAppearance::saved(const UserDefaults& defaults) {
    const auto stored = defaults.get(std::string(defaultsKey));
    if (!stored || !stored->is_string()) {
        return system;
    }
    return fromRawValue(stored->get<std::string>()).value_or(system);
}

void AppAppearance::save(UserDefaults& defaults) const {
    // Kept in memory for this run when it can't be written; the next start reads the file.
    defaults.trySet(std::string(defaultsKey), std::string(rawValue()));
}

void AppAppearance::apply() const {
    switch (value_) {
        case system:
            setDarkOverride(std::nullopt);
            break;
        case light:
            setDarkOverride(false);
            break;
        case dark:
            setDarkOverride(true);
            break;
    }
}

void AppAppearance::applySaved(const UserDefaults& defaults) {
    saved(defaults).apply();
}

}  // namespace tovin
