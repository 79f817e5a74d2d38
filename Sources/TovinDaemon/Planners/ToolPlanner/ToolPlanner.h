#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

class AgentMessage;
struct AgentReply;
struct ConnectorTool;
struct ContextUsage;
struct PlanItem;
struct SkillGuide;
struct ToolCall;
struct ToolSpec;

// The planner that talks to a chat model which calls tools. What is here so far: the
// conversation it keeps for one task, the streamed-text helpers of one engine request, and the
// rules that read the model's text.
class ToolPlanner {
  public:
    class Conversation;
    class Draft;
    class FirstPiece;
    class Moment;

    // The shared-folder paths ("~/Shared/…") a text mentions, in text order, duplicates kept, each
    // trimmed of sentence punctuation.
    static std::vector<std::string> sharedPaths(std::string_view text);

    // ---- What a turn offers and what it costs ------------------------------------------------

    // The tools offered to the engine: the base table without the browser tools the browser in
    // use leaves out, the planner's web look-ups unless the engine searches itself, research, and
    // browse, commands, the app tools and connect_app as asked; `denied` removed last.
    static std::vector<ToolSpec> tools(const std::vector<ConnectorTool>& apps, bool commands,
                                       bool browsing, bool ownChrome, bool webSearch,
                                       const std::set<std::string, std::less<>>& denied,
                                       bool connect);
    // The characters from `heading` (its first occurrence) to the next blank line or the end; 0
    // when the text does not hold it.
    static std::int64_t section(std::string_view text, std::string_view heading);
    // Whether a request is light (needs no tools), guessed once per request text and kept in the
    // conversation. Writes the trace event "reasoning.weight" when it guesses.
    static bool weigh(const std::string& request, Conversation& conversation);
    // The skill whose steps go with the task: the one the request names, else the best match.
    // Writes "skill.pick" and, when there is a pick, narrates it.
    static std::optional<SkillGuide> pickSkill(std::string_view request,
                                               const std::vector<SkillGuide>& skills);
    // The size of a prepared turn by part, for the context meter. `system` is the system text,
    // `skills` the planner's skills (listed compactly when `onThisMac`).
    static ContextUsage usage(const std::vector<AgentMessage>& messages,
                              const std::vector<ToolSpec>& tools, std::string_view system,
                              const std::vector<SkillGuide>& skills, bool onThisMac,
                              std::optional<std::int64_t> contextLimit);

    // ---- Calls written as text, and arguments under other names -----------------------------
    // Pure; model text is outside text, so every pattern runs with a time limit and a search that
    // hits it finds nothing.

    // Canonical argument name -> the names models write in its place, in order of preference.
    static const std::map<std::string, std::vector<std::string>>& aliases();

    // The calls a reply wrote as text (tagged JSON blocks, function tags, a bare object, or a
    // name followed by an object) to tools of `offered`, in text order; nothing when the reply
    // holds no such call or one of its tagged calls cannot be used.
    static std::optional<std::vector<ToolCall>> salvagedCalls(std::string_view reply,
                                                              const std::vector<ToolSpec>& offered);
    // The reply looks like an attempt at a tool call.
    static bool looksLikeToolCall(std::string_view reply);
    // The "done" (or "answer") text of a reply that wraps its answer in a JSON object; otherwise
    // the reply as given.
    static std::string plainAnswer(std::string_view reply);
    // The call with values given under an alias moved to the schema's own names.
    static ToolCall repaired(const ToolCall& call, const std::vector<ToolSpec>& offered);
    // What to tell the model when the call names no offered tool, has arguments that are not an
    // object, or lacks required arguments; nothing when the call is acceptable.
    static std::optional<std::string> argumentProblem(const ToolCall& call,
                                                      const std::vector<ToolSpec>& offered);
    // The call tries to view a saved page through file://, a loopback address or a local server.
    static bool viewsLocalPage(const ToolCall& call, std::string_view request, bool savedPage);

    // ---- Reading replies and telling the person ----------------------------------------------

    // The longest thinking text shown whole, in characters.
    static constexpr std::size_t thinkingShown = 6000;
    // Plan steps read from one update_plan call, and the characters of evidence kept for each.
    static constexpr std::size_t planSteps = 12;
    static constexpr std::size_t evidenceKept = 200;

    // Tells the person through the task's narration what the reply did: its thinking, the
    // service's own searches and page reads, and its text when it came with calls and was not
    // shown while streaming. Does nothing outside a task.
    static void narrate(const AgentReply& reply, bool spoken);
    // A short text that only says what the model will do next.
    static bool announcesNextStep(std::string_view text);
    // A text that opens with what the model will do, naming no finished work.
    static bool startsWithAPlan(std::string_view text);
    // A text that says one sentence of 12 characters or more three times.
    static bool repeatsItself(std::string_view text);
    // The items of an update_plan call (at most `planSteps`).
    static std::vector<PlanItem> plan(const ToolCall& call);
    // The answer to a call that quoted an old listing; `current` is the newest look, if a page is
    // open.
    static std::string staleLook(const std::optional<std::string>& current);
    // Why a call could not become a step, for the model.
    static std::string reason(const std::exception& error);
    // The status line while a call is being written: the file, or what is being prepared, and
    // the tokens so far.
    static std::string writingStatus(std::string_view tool, std::int64_t characters,
                                     const std::optional<std::string>& path);
};

}  // namespace tovin
