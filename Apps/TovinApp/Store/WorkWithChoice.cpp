#include "TovinApp/Store/WorkWithChoice.h"

#include <algorithm>

#include "TovinApp/Connect/AppsMenu.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Skills/SkillMatch.h"

namespace tovin::WorkWith {

namespace {

constexpr std::string_view kWorkWithJoin = " · ";

std::string appCount(int on, std::size_t all) {
    return formatText(loc("%d of %d apps"), {on, static_cast<long long>(all)});
}

}  // namespace

Specialist specialist(const PrototypeStore& store, const std::optional<Uuid>& task) {
    if (task) {
        return store.specialist(*task);
    }
    return store.specialists().specialist(store.nextSpecialist());
}

std::optional<std::string> projectName(const ProjectList& projects, const std::optional<Uuid>& id) {
    if (!id) {
        return std::nullopt;
    }
    for (const Project& project : projects.projects) {
        if (project.id == *id) {
            return project.name;
        }
    }
    return std::nullopt;
}

int appsOn(const std::vector<ConnectorConfig>& apps, const std::set<std::string>& off) {
    return static_cast<int>(
        std::count_if(apps.begin(), apps.end(),
                      [&](const ConnectorConfig& app) { return !off.contains(app.name); }));
}

std::string label(const PrototypeStore& store, const Context& context) {
    std::string caption = specialist(store, context.task).name;
    if (const auto name = projectName(store.projects(), context.project)) {
        caption += kWorkWithJoin;
        caption += *name;
    }
    if (const auto named = SkillMatch::named(context.text, context.skills)) {
        caption += kWorkWithJoin;
        caption += loc(named->skill.title());
    } else if (!context.apps.empty()) {
        const int on = appsOn(context.apps, store.appsOff(context.task));
        if (on < static_cast<int>(context.apps.size())) {
            caption += kWorkWithJoin;
            caption += appCount(on, context.apps.size());
        }
    }
    return caption;
}

std::vector<SkillGuide> narrowed(const std::vector<SkillGuide>& skills,
                                 const Specialist& specialist) {
    std::vector<SkillGuide> kept;
    for (const SkillGuide& skill : skills) {
        if (specialist.uses(skill.name)) {
            kept.push_back(skill);
        }
    }
    return kept;
}

std::string subtitle(const Specialist& specialist, const ProjectList& projects) {
    std::vector<std::string> parts;
    if (!specialist.role.empty()) {
        parts.push_back(loc(specialist.role));
    }
    if (const auto name = projectName(projects, specialist.projectID)) {
        parts.push_back(*name);
    }
    parts.push_back(
        specialist.skills.empty()
            ? loc("Every skill")
            : formatText(loc("%lld skills"), {static_cast<long long>(specialist.skills.size())}));
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += kWorkWithJoin;
        }
        joined += part;
    }
    return joined;
}

std::string appsCaption(const std::vector<ConnectorConfig>& apps,
                        const std::set<std::string>& off) {
    const int on = appsOn(apps, off);
    if (on == static_cast<int>(apps.size())) {
        return loc("All apps");
    }
    return appCount(on, apps.size());
}

void choose(PrototypeStore& store, const Specialist& chosen, std::optional<Uuid>& project,
            bool projectLocked) {
    const Specialist old = specialist(store, std::nullopt);
    store.setNextSpecialist(chosen.isTovin() ? std::nullopt : std::optional<Uuid>(chosen.id));
    if (!projectLocked && (!project || project == old.projectID)) {
        project = chosen.projectID;
    }
}

std::optional<SkillGuide> currentSkill(std::string_view text,
                                       const std::vector<SkillGuide>& skills) {
    if (auto named = SkillMatch::named(text, skills)) {
        return std::move(named->skill);
    }
    return std::nullopt;
}

std::string skillCaption(std::string_view text, const std::vector<SkillGuide>& skills) {
    const auto current = currentSkill(text, skills);
    return current ? loc(current->title()) : loc("Automatic");
}

std::string automatic(std::string_view text, const std::vector<SkillGuide>& skills) {
    return AppsMenu::without(text, skills);
}

std::string switchOn(std::string_view text, const SkillGuide& skill,
                     const std::vector<SkillGuide>& skills) {
    return "/" + skill.name + " " + AppsMenu::without(text, skills);
}

std::optional<std::string> editCaption(const Specialist& specialist) {
    if (specialist.isTovin()) {
        return std::nullopt;
    }
    return formatText(loc("Edit %@…"), {specialist.name});
}

}  // namespace tovin::WorkWith
