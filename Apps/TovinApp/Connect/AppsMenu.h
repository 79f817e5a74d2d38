#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Skills/SkillGuide.h"

// What the works-with menu beside a composer offers: the connected apps a task may use, by the
// names a person reads, and the skills as slash commands; and the last lists any menu loaded, so
// that a newly shown menu is filled at once while its own load runs.
//
// Threads: any. The two last lists are each behind a mutex of their own, held only to copy a
// list in or out. `availableSkills` reads the skill folders: call it off the main thread.
namespace tovin::AppsMenu {

// The name shown for a connector: the catalogue's name for a catalogue id, else the id with each
// word's first letter upper case and the rest lower case ("my server" → "My Server").
std::string name(std::string_view id);

// The skills offered as slash commands: those the assistant may use with commands allowed (and
// their programs installed), see `offered`.
std::vector<SkillGuide> availableSkills();
// `skills` without repeats — a skill whose description, lower-cased, came before is dropped, the
// first one kept — sorted by title in code-point order, equal titles in their order.
std::vector<SkillGuide> offered(std::vector<SkillGuide> skills);

// `text` without a leading skill command: empty when the text, trimmed, is only "/" and the
// skill's name as written; the rest of the request (or the skill's description, when nothing
// follows) when a command begins it; else `text` unchanged.
std::string without(std::string_view text, const std::vector<SkillGuide>& skills);

// The lists the last menu loaded; empty until one has.
std::vector<ConnectorConfig> lastApps();
void setLastApps(std::vector<ConnectorConfig> apps);
std::vector<SkillGuide> lastSkills();
void setLastSkills(std::vector<SkillGuide> skills);

}  // namespace tovin::AppsMenu
