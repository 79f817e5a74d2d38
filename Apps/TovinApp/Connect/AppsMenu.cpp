#include "TovinApp/Connect/AppsMenu.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinCore/Skills/SkillMatch.h"
#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinDaemon/Connectors/AppName.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::AppsMenu {
namespace {

template <class T>
struct LastList {
    std::mutex mutex;
    std::vector<T> items;

    std::vector<T> get() {
        std::lock_guard lock(mutex);
        return items;
    }
    void set(std::vector<T> value) {
        std::lock_guard lock(mutex);
        items = std::move(value);
    }
};

LastList<ConnectorConfig>& lastAppsList() {
    static LastList<ConnectorConfig> list;
    return list;
}

LastList<SkillGuide>& lastSkillsList() {
    static LastList<SkillGuide> list;
    return list;
}

}  // namespace

std::string name(std::string_view id) {
    for (const CatalogApp& app : AppCatalog::all()) {
        if (app.id == id) {
            return app.shownName();
        }
    }
    return appName(id);
}

std::vector<SkillGuide> availableSkills() {
    return offered(SkillLibrary::forAssistant(
        true, [](std::string_view program) { return SkillLibrary::installed(program); }));
}

std::vector<SkillGuide> offered(std::vector<SkillGuide> skills) {
    std::vector<SkillGuide> kept;
    std::set<std::string> seen;
    for (SkillGuide& skill : skills) {
        if (seen.insert(text::lowercased(skill.description)).second) {
            kept.push_back(std::move(skill));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SkillGuide& a, const SkillGuide& b) {
        return a.title() < b.title();
    });
    return kept;
}

std::string without(std::string_view text, const std::vector<SkillGuide>& skills) {
    const std::optional<SkillMatch::Named> match = SkillMatch::named(text, skills);
    if (!match) {
        return std::string(text);
    }
    if (text::trimWhitespaceAndNewlines(text) == "/" + match->skill.name) {
        return {};
    }
    return match->request;
}

std::vector<ConnectorConfig> lastApps() {
    return lastAppsList().get();
}

void setLastApps(std::vector<ConnectorConfig> apps) {
    lastAppsList().set(std::move(apps));
}

std::vector<SkillGuide> lastSkills() {
    return lastSkillsList().get();
}

void setLastSkills(std::vector<SkillGuide> skills) {
    lastSkillsList().set(std::move(skills));
}

}  // namespace tovin::AppsMenu
