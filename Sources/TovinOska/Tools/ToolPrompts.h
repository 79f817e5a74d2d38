#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ToolSpec.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {
class ConnectorToolTable;
struct MemoryItem;
struct ConnectorTool;
class PlannedStep;
struct ScreenSnapshot;
struct SkillGuide;
struct ToolCall;
}  // namespace tovin

// What the tool-calling planner offers a chat model: its tool table with the schemas, the tools
// added under conditions, the name sets that hide groups of tools, and the listing of connected
// apps' tools. Every text reaches the model word for word. Values are built once on first use;
// any thread may read them.
namespace tovin::ToolPrompts {

using NameSet = std::set<std::string, std::less<>>;

// The 23 tools of the table, in the order they are offered.
const std::vector<ToolSpec>& tools();
// web_search, then web_fetch.
const std::vector<ToolSpec>& webTools();
const ToolSpec& researchTool();
const ToolSpec& browseTool();
const ToolSpec& commandTool();
const ToolSpec& connectApp();
const ToolSpec& findAppTools();
const ToolSpec& useAppTool();

// Hidden when the task works in the person's Chrome.
const NameSet& stepBrowserTools();
// Hidden when the browsing sub-agent is offered in Tovin's own browser.
const NameSet& slowPageTools();
// The calls whose "look" must match the listing the model saw.
const NameSet& lookTools();

// The connected-app tools one line each, under the table's offered names, each compacted and
// cleaned as outside text; empty for an empty table.
std::string describe(const ConnectorToolTable& apps);
// The connected-app section of the task turn; empty when there are no tools.
std::string appToolsPart(const ConnectorToolTable& apps);
// The planner's own answer to a find_app_tools call.
std::string foundAppTools(const ConnectorToolTable& apps);

// What decides the tools of one turn.
struct Offer {
    bool personsChrome = false;  // the task works in the person's Chrome (only with browse)
    bool browse = false;         // the browsing sub-agent is offered
    bool commands = false;       // sandboxed commands are allowed
    bool appTools = false;       // the turn offers connected-app tools
    bool connect = false;        // the request names an app of the connector catalogue
    bool webSearchOff = false;   // the planner's own web look-ups are left out
    NameSet denied;              // tools the task's specialist does not allow
};

// The tools of one turn, in the order they are offered.
std::vector<ToolSpec> offered(const Offer& offer);

// ---- The system prompt and the first turn of a task ---------------------------------------------

// The fixed body of the system prompt (28 lines, no final line break).
const std::string& core();
// The title the planner gives a snapshot when no page of Tovin's own browser is open.
inline constexpr std::string_view closedTitle = "Tovin\u2019s browser is closed";

// Core, the browser rules for the browser in use, the style (or the default one), the skills and
// the person's rules, separated by blank lines.
std::string system(const std::optional<std::string>& style, const std::vector<std::string>& rules,
                   const std::vector<SkillGuide>& skills, bool ownChrome, bool compact);
// The skills offered, each name once (compared trimmed and lower-cased); none when there are none.
std::optional<std::string> skillsPart(const std::vector<SkillGuide>& skills, bool compact);

// The first user turn of a task. `zone` is an Olson name ("Europe/Rome"), `locale` an ICU locale
// name ("it_IT"): the person's, passed in so tests can fix them.
std::string task(std::string_view request, const ScreenSnapshot& screen,
                 const std::vector<MemoryItem>& memories, const ConnectorToolTable& appTools,
                 const std::vector<std::string>& permissionsOff, Date now, std::string_view zone,
                 std::string_view locale);
// "Today is …" with the week sentence and the language, region and currency of `locale`.
std::string today(Date now, std::string_view zone, std::string_view locale);
// "This week is … to …." in a week that starts as the locale's does; empty when it cannot be told.
std::string week(Date now, std::string_view zone, std::string_view locale);
// The English name of the language `text` is written in, when it has four words or more and the
// detector is sure enough.
std::optional<std::string> language(std::string_view text);
std::string memoryPart(const std::vector<MemoryItem>& memories);
std::string permissionsPart(const std::vector<std::string>& names);
// The screen listing: the page (or that none is open), the task's files and the first result of
// each kind.
std::string describe(const ScreenSnapshot& snapshot);

// ---- Tool calls to planned steps
// ------------------------------------------------------------------

// The step a call of the tool table asks for, planned on `snapshot`. Paths are brought into the
// model's view first, and a call that quotes a look or an element is checked against the listing
// the model saw. Throws PlanParseError: noJSON, unknownTool, staleLook, badLabel, badURL,
// unknownShape, or what PlanParser::parse finds wrong with the action.
PlannedStep step(const ToolCall& call, const ScreenSnapshot& snapshot);

// The connector action of a call of a connected app's `tool` (the tool the offered name maps
// to). Never throws: arguments that are not a JSON object become {}.
PlannedStep step(const ToolCall& call, const ConnectorTool& tool);

}  // namespace tovin::ToolPrompts
