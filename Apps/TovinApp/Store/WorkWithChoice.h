#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Projects/ProjectList.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Specialists/Specialist.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class PrototypeStore;

// The rules of the works-with chooser beside a composer: who does the task (the specialist), in
// which project, with which connected apps and which skill. The chooser itself keeps nothing: the
// specialist lives in the store's next specialist, the project in the composer's own value, the
// skill as a slash command at the start of the request, the app switches in the store. These are
// the words it shows and the edits it makes, as plain functions of those values.
//
// Threads: the main thread (they read and change the store).
namespace WorkWith {

// One chooser's inputs: the task its composer belongs to (none: the next task), the chosen
// project, the request text, and the lists it last loaded.
struct Context {
    std::optional<Uuid> task;
    std::optional<Uuid> project;
    std::string text;
    std::vector<ConnectorConfig> apps;
    std::vector<SkillGuide> skills;
};

// The specialist shown: the task's (else the default), or, for the next task, the chosen one
// (else the default).
Specialist specialist(const PrototypeStore& store, const std::optional<Uuid>& task);

// The name of the first project with that id; none when no project has it.
std::optional<std::string> projectName(const ProjectList& projects, const std::optional<Uuid>& id);

// How many of `apps` are on: an app is on while its name is not switched off.
int appsOn(const std::vector<ConnectorConfig>& apps, const std::set<std::string>& off);

// The button's caption: the specialist's name, the project's name, then the skill the text names
// among all loaded skills, else "3 of 5 apps" while some app is off. Joined with " · ".
std::string label(const PrototypeStore& store, const Context& context);

// The skills the specialist uses, in their order.
std::vector<SkillGuide> narrowed(const std::vector<SkillGuide>& skills,
                                 const Specialist& specialist);

// A specialist row's tooltip: role, the name of its starting project, "Every skill" or "3 skills".
std::string subtitle(const Specialist& specialist, const ProjectList& projects);

// The apps menu's caption: "All apps", or "3 of 5 apps".
std::string appsCaption(const std::vector<ConnectorConfig>& apps, const std::set<std::string>& off);

// Choosing a specialist's row: it becomes the next task's specialist (none for the default one),
// and, unless the project is locked, its starting project replaces a project that is none or was
// the previous specialist's own. `project` is the composer's value, changed in place.
void choose(PrototypeStore& store, const Specialist& chosen, std::optional<Uuid>& project,
            bool projectLocked);

// The skill the text names among `skills` (the narrowed list), if any.
std::optional<SkillGuide> currentSkill(std::string_view text,
                                       const std::vector<SkillGuide>& skills);
// The skill menu's caption: "Automatic", or the current skill's title.
std::string skillCaption(std::string_view text, const std::vector<SkillGuide>& skills);
// "Automatic": the text without its leading command of one of `skills`.
std::string automatic(std::string_view text, const std::vector<SkillGuide>& skills);
// Switching `skill` on: "/name " in front of the text without its leading command.
std::string switchOn(std::string_view text, const SkillGuide& skill,
                     const std::vector<SkillGuide>& skills);

// The edit link's caption, "Edit Scout…"; none for the default specialist, which has no editor
// link here.
std::optional<std::string> editCaption(const Specialist& specialist);

}  // namespace WorkWith

}  // namespace tovin
