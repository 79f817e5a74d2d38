#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinDaemon/Connectors/DesktopPermissions.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

class AgentMessage;
struct AgentReply;
class Clock;
struct ContextUsage;
class PageCache;
struct PlanItem;
struct ToolCall;
class ToolCallingEngine;
struct ToolSpec;
class WebSearch;

// The planner for a chat model that calls tools. One `next` is one step of the agent loop, but
// inside it the planner may ask the engine several times: calls it can answer itself (web
// look-ups, research, skills, the plan, app-tool search) are answered here and the engine is
// asked again; a call that needs the computer, the person or a finish becomes the step. Replies
// are streamed to the person while they are written.
//
// A value: copies share the conversation and the page cache, so one planner and its copies serve
// one task. Threads: `next` runs on the task's thread, one call at a time; the engine's stream
// callback may run on its reader thread and touches only per-request state and the narration.
// Cancellation: every engine call and look-up takes the step's stop token; a stop leaves `next`
// as Cancelled and nothing is narrated after it.
class ToolPlanner : public Planner {
  public:
    class Conversation;
    class Draft;
    class FirstPiece;
    class Moment;

    // The number of engine requests of planners whose engine runs on this computer that are in
    // flight, process-wide. Only chooses a status text. Any thread.
    class ReplyCount {
      public:
        // Counts a request in; true when another one was already running.
        bool begin();
        // Counts one out; never below 0.
        void end();
        int running() const;

      private:
        mutable std::mutex mutex_;
        int running_ = 0;
    };
    static ReplyCount& onThisComputerReplies();

    using FollowUps = std::function<std::vector<std::string>()>;
    using Apps = std::function<std::vector<ConnectorTool>()>;

    // What the planner is made of besides the engine and the app tools.
    struct Options {
        std::optional<std::string> style;
        std::vector<std::string> rules;
        std::vector<MemoryItem> memories;
        std::vector<SkillGuide> skills;
        bool commands = false;
        bool browsing = false;
        bool ownChrome = false;
        // The engine searches the web itself; the planner neither offers nor serves its own
        // look-ups.
        bool webSearch = false;
        std::shared_ptr<const WebSearch> search;
        std::set<std::string, std::less<>> denied;
        FollowUps followUps;
    };

    // What the planner reads of the computer it runs on; each has a default that reads the real
    // state, and tests replace them.
    struct Surroundings {
        std::function<DesktopPermissions()> permissions;
        // The installed apps' names; the apps connector counts as named when the request names
        // one of them.
        std::function<std::vector<std::string>()> installedApps;
        // Whether a text names an app of the connector catalogue.
        std::function<bool(std::string_view)> catalogueMentioned;
        // For the 80 ms draft refresh; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Time, zone and locale of the first turn; the system's when null.
        std::function<Date()> now;
        std::optional<std::string> zone;
        std::optional<std::string> locale;
    };

    // With live app tools, read at every pass; `compact` when the engine runs on this computer.
    ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options, Apps liveApps,
                bool compact, Surroundings surroundings = {});
    // With a fixed list of app tools, not compact.
    ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options,
                std::vector<ConnectorTool> apps, Surroundings surroundings = {});

    // Makes the engine ready before the first task. Never throws.
    void warmUp(std::stop_token stop = {}) const;

    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

    const std::string& system() const { return system_; }
    const std::vector<SkillGuide>& skills() const { return skills_; }
    const std::shared_ptr<Conversation>& conversation() const { return conversation_; }
    const std::shared_ptr<PageCache>& pages() const { return pages_; }
    bool commands() const { return commands_; }
    bool browsing() const { return browsing_; }
    bool ownChrome() const { return ownChrome_; }
    bool webSearch() const { return webSearch_; }
    bool onThisComputer() const { return onThisComputer_; }
    const std::set<std::string, std::less<>>& denied() const { return denied_; }
    const std::shared_ptr<const WebSearch>& search() const { return search_; }
    const std::vector<MemoryItem>& memories() const { return memories_; }
    // The connected-app tools as the planner sees them now.
    std::vector<ConnectorTool> apps() const { return apps_(); }

    // ---- Web look-ups and research ---------------------------------------------------------

    // A direct page fetch keeps at most this many characters.
    static constexpr std::size_t pageRead = 200000;

    // Runs one web_search or web_fetch call and gives the tool result for the model. Failures
    // become the result text; only a stop leaves it, as Cancelled.
    static std::string lookUp(const ToolCall& call, std::optional<std::int64_t> context,
                              PageCache* pages, std::string_view request, const WebSearch* search,
                              std::stop_token stop);
    // One page, with the Parallel provider's page reader as a second way in. Throws the direct
    // fetch's error.
    static WebLookup::Page read(const std::string& address, std::string_view lookingFor,
                                const WebSearch& search, std::stop_token stop);
    // Why a look-up failed, for the model.
    static std::string lookUpReason(const std::exception& error);

    // Answers a research call through a short side conversation; the result for the model.
    // Only a stop leaves it, as Cancelled.
    std::string lookInto(const ToolCall& call, std::string_view request,
                         std::stop_token stop) const;

    // ---- Dispatch ----------------------------------------------------------------------------

    // The names that may all be queued from one reply.
    static const std::set<std::string, std::less<>>& batchableTools();
    // Every call is one of `batchableTools` (an empty list is batchable).
    static bool batchable(const std::vector<ToolCall>& calls);
    // Answers to research and web look-ups that leave the pass number alone, per step.
    static constexpr int freeLookUps = 24;
    static constexpr int passLimit = 8;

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
    // `skills` the planner's skills (listed compactly when `onThisComputer`).
    static ContextUsage usage(const std::vector<AgentMessage>& messages,
                              const std::vector<ToolSpec>& tools, std::string_view system,
                              const std::vector<SkillGuide>& skills, bool onThisComputer,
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
    // the reply as given (moved, for the second form).
    static std::string plainAnswer(std::string_view reply);
    static std::string plainAnswer(std::string&& reply);
    // The call with values given under an alias moved to the schema's own names.
    static ToolCall repaired(const ToolCall& call, const std::vector<ToolSpec>& offered);
    // What to tell the model when the call names no offered tool, has arguments that are not an
    // object, or lacks required arguments; nothing when the call is acceptable.
    static std::optional<std::string> argumentProblem(const ToolCall& call,
                                                      const std::vector<ToolSpec>& offered);
    // The call tries to view a saved page through file://, a loopback address or a local server.
    static bool viewsLocalPage(const ToolCall& call, std::string_view request, bool savedPage);

    // ---- Reading replies and telling the person ----------------------------------------------

    // How much of a reply the checks of what it is read (whether it only announces a step, plans,
    // repeats itself or denies a look-up): its first 64 KB. Such a reply shows it from its
    // beginning, and a long answer is not copied and searched whole for it.
    static constexpr std::size_t readBytes = 64 * 1024;
    // The longest reply read for tool calls written as text: a longer one is an answer.
    static constexpr std::size_t salvageBytes = 1024 * 1024;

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

  private:
    struct Step;
    struct Pass;
    // What the next pass's note becomes.
    enum class TurnNote { cleared, kept, nudged };

    ToolPlanner(std::shared_ptr<ToolCallingEngine> engine, Options options, Apps apps, bool compact,
                Surroundings surroundings, int);

    std::optional<std::string> helper(const std::string& question, std::string_view request,
                                      std::stop_token stop) const;
    std::optional<std::int64_t> contextLimit() const;
    DesktopPermissions permissionsNow() const;
    std::vector<ToolSpec> offered(const std::vector<ConnectorTool>& apps, bool connect) const;
    std::vector<AgentMessage> blankStart(std::string_view request) const;

    // One engine request and the reading of its reply; gives the step when the reply ends it.
    std::optional<PlannedStep> ask(Step& step, const Pass& pass, std::stop_token stop);
    AgentReply request(Step& step, const std::vector<ToolSpec>& tools, std::stop_token stop);
    std::optional<PlannedStep> readWords(Step& step, AgentReply&& reply);
    // One call of the model; gives the step when the call ends it.
    std::optional<PlannedStep> dispatch(Step& step, const ToolCall& call,
                                        const std::vector<ConnectorTool>& apps, bool connect,
                                        std::stop_token stop);
    // Goes on to another pass: counts it (a free look-up may not), forces the answer past the
    // pass limit, and sets the note; gives the give-up when the answer was already forced.
    static std::optional<PlannedStep> goOn(Step& step, TurnNote how, std::string nudge = {},
                                           bool free = false);

    std::shared_ptr<ToolCallingEngine> engine_;
    std::string system_;
    FollowUps followUps_;
    std::vector<SkillGuide> skills_;
    bool commands_ = false;
    bool browsing_ = false;
    bool ownChrome_ = false;
    bool webSearch_ = false;
    std::shared_ptr<const WebSearch> search_;
    std::set<std::string, std::less<>> denied_;
    Apps apps_;
    std::shared_ptr<Conversation> conversation_;
    std::shared_ptr<PageCache> pages_;
    bool onThisComputer_ = false;
    std::vector<MemoryItem> memories_;
    Surroundings surroundings_;
};

}  // namespace tovin
