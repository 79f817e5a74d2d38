#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ToolSpec.h"

namespace tovin {
class ConnectorToolTable;
}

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

}  // namespace tovin::ToolPrompts
