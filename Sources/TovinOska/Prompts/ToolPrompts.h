#pragma once

#include <cstddef>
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
struct PlanItem;
struct ScreenSnapshot;
struct SkillGuide;
struct StepRecord;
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

// What the model must be told after a call that writes outside its view of the person's files
// ("~/Documents/hello.txt", "/tmp/x"): the step wrote into the task's folder instead, and the
// sentence names the folder asked for and the path used, so that the answer says where the file
// really is. None when every place the call writes to is in the view.
std::optional<std::string> placedElsewhere(const ToolCall& call);

// The connector action of a call of a connected app's `tool` (the tool the offered name maps
// to). Never throws: arguments that are not a JSON object become {}.
PlannedStep step(const ToolCall& call, const ConnectorTool& tool);

// ---- Tool results, history and nudges
// ------------------------------------------------------------
//
// What the planner says once a task is under way. Pure; any thread may call them. Outside text is
// cleaned or fenced as untrusted; "characters" are user-perceived characters.

// The user turn that ends the research sub-session's looking.
inline constexpr std::string_view helperEnough =
    "That is enough looking: reply now with your notes, at most 8 short lines with links.";
// The result of any call but web_search and web_fetch inside the research sub-session.
inline constexpr std::string_view helperOnly =
    "Not available while looking into a question: use web_search and web_fetch, then answer.";
inline constexpr std::string_view wrapUp =
    "You have made many tool calls in this task. Finish now with what you have found, and say "
    "plainly what is still missing.";
inline constexpr std::string_view useWhatYouFound =
    "You did look this up: the search results and pages are in this conversation. Answer from "
    "them, with their links, and say plainly what they don't show.";
inline constexpr std::string_view inPreview =
    "Not run: Tovin shows the files you saved (web pages too) in the preview beside the chat by "
    "itself, so there is nothing to open or serve. If the page is saved, answer now: what it "
    "contains and where it is.";
inline constexpr std::string_view cutOffBeforeCall =
    "Your last reply got cut off before its tool call was complete, so nothing ran and nothing "
    "was saved. Do that step again now with a smaller call: a long file in parts or as several "
    "files, one per reply, with no repeated text.";
inline constexpr std::string_view answerNow =
    "No more tools for this step. Answer the person now with what you already found in this "
    "conversation, and say plainly what is still uncertain or missing. Don't describe tool calls.";
inline constexpr std::string_view skillQuestion =
    "Which skill's steps fit this request best? Answer none when none clearly fits.";

// Summary limits.
inline constexpr std::size_t earlierSteps = 40;     // steps listed by `earlier`
inline constexpr std::size_t earlierMessages = 20;  // messages of the person listed by `earlier`
inline constexpr std::size_t firstLineKept = 300;   // characters of an old turn's first line
inline constexpr std::size_t sectionKept = 2500;    // characters of each untrusted section kept
inline constexpr std::size_t requestShown = 300;    // characters of the request in `helperTask`
inline constexpr std::size_t findingsShown = 2500;  // characters of findings in `helperResult`

// One web search result.
struct WebResult {
    std::string title;
    std::string url;
    std::string snippet;

    friend bool operator==(const WebResult&, const WebResult&) = default;
};

// The result of a tool call: the outcome, the note, what the person said meanwhile and the screen
// listing. Lines of the outcome, note and listing that would read as the person's words get a
// leading space, so that `shortened` keeps only the line written here.
std::string result(std::string_view outcome, const std::optional<std::string>& note,
                   const std::vector<std::string>& said, const ScreenSnapshot* screen);
// The summary that stands for older turns: the last steps, the person's last messages and the plan.
std::string earlier(const std::vector<StepRecord>& history, const std::vector<std::string>& said,
                    const std::vector<PlanItem>& plan);
// An old turn cut to its first line, the person's words and the start of each untrusted section.
std::string shortened(std::string_view turn);
// The nudge listing the plan steps that have no evidence yet.
std::string unproven(const std::vector<PlanItem>& plan);
// The guide's steps put before a task that it fits.
std::string skillUpFront(const SkillGuide& guide);
// The reply to use_skill; `guide` is absent when no skill has the name asked for.
std::string skill(const SkillGuide* guide);
// The request of the research sub-session.
std::string helperTask(std::string_view question, std::string_view request);
// The research tool's result in the main conversation.
std::string helperResult(std::string_view question, const std::optional<std::string>& findings);
// The reply to a repeated identical call of `tool`.
std::string repeated(std::string_view tool);
// The reply when a named file does not exist.
std::string noSuchFile(std::string_view path);
// The web_search result.
std::string webResults(std::string_view query, const std::vector<WebResult>& results);
// The web_fetch result; `shown` of `total` parts of the page are in `text`.
std::string webPage(std::string_view url, std::string_view title, std::string_view text, int shown,
                    int total);
// Why a web look-up failed, and how to do it in Tovin's browser instead.
std::string webFailed(const std::optional<std::string>& search,
                      const std::optional<std::string>& url, std::string_view reason);

}  // namespace tovin::ToolPrompts
