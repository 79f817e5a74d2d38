#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/StepRecord.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinDaemon/Planners/ToolPlanner/LoopGuard.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

struct ConnectorTool;
struct MemoryItem;
struct ScreenSnapshot;
struct SkillGuide;

// The message list of one task's talk with a tool-calling model, and what the planner must
// remember between engine turns and between steps: the call being carried out, the calls still
// waiting, what the person said, the plan and the loop guard. One per task.
//
// Threads: every member holds the one mutex while it reads or changes the state and never waits
// or calls out under it (trace events are written after it is let go), so the turn loop and any
// helper may call from any thread.
class ToolPlanner::Conversation {
  public:
    // Where and when the task runs, for the date line of the first turn.
    struct Place {
        std::function<Date()> now;
        std::string zone;    // an Olson name
        std::string locale;  // an ICU locale name
        // The system's clock, time zone and locale.
        static Place current();
    };

    // Results kept whole while the conversation is under this many characters each.
    static constexpr std::size_t resultKept = 600;
    // `prepare` cuts the middle once the list is longer than `messageLimit`, keeping the tail from
    // an assistant message at or after `messageLimit` - `messagesKept` from the end.
    static constexpr std::size_t messageLimit = 40;
    static constexpr std::size_t messagesKept = 24;

    static constexpr std::string_view notRun = "Not run.";
    static constexpr std::string_view personAnswered =
        "The person answered. Use their answer; don't ask again.";
    static constexpr std::string_view oneAtATime =
        "Not run: do one action at a time, then look again.";
    static constexpr std::string_view cutOffResult =
        "Not run: your reply was too long and got cut off. Send fewer or smaller files per reply "
        "(split a big page into index.html, styles.css and app.js).";

    // `keepsResults`: the engine runs on this computer, so older results are never shortened.
    explicit Conversation(bool keepsResults, Place place = Place::current());

    // The messages for the next engine request: the system text and the task on the first turn;
    // later, the result of the pending call (or a user turn when nothing is pending), then the
    // list cut to bounds. When the planner answered locally since the last request, only the hint
    // is added to the last tool result.
    std::vector<AgentMessage> prepare(const std::string& system, const std::string& request,
                                      const std::vector<StepRecord>& history,
                                      const ScreenSnapshot& observation,
                                      const std::optional<std::string>& hint,
                                      const std::vector<std::string>& said,
                                      const std::vector<MemoryItem>& memories,
                                      const ConnectorToolTable& appTools, const SkillGuide* skill,
                                      const std::vector<std::string>& permissionsOff);

    // A reply that asked for tools. Without `runAll` only the first call is queued and the others
    // are answered "not run" at once.
    void called(const std::optional<std::string>& text, const std::vector<ToolCall>& calls,
                bool runAll, const std::optional<std::string>& reasoning);
    // A reply cut off by the engine's length limit: every call is answered "not run".
    void cutOff(const std::optional<std::string>& text, const std::vector<ToolCall>& calls);
    // The next queued call, now pending; nothing (and the pending call kept) when none waits.
    std::optional<ToolCall> dequeue();
    // A call answered inside the planner.
    void handled(const ToolCall& call, const std::string& result);
    // A reply that is a plain answer. One longer than `keptAnswerBytes` is kept as its beginning
    // and end around a mark that says how much was left out: the model reads no more of its own
    // long answer again, and the answer is not held a second time.
    void answered(const std::optional<std::string>& text);
    static constexpr std::size_t keptAnswerBytes = 64 * 1024;
    static std::string keptAnswer(std::string_view text);
    // A reminder put to the model as the person's turn.
    void remind(const std::string& text);
    LoopGuard::Verdict guardCheck(const ToolCall& call);
    void keep(std::vector<PlanItem> plan);

    // The cached light-request guess for a request text.
    std::optional<bool> weight(const std::string& request) const;
    void rememberWeight(bool light, const std::string& request);

    bool isNew() const;
    std::size_t count() const;
    std::vector<AgentMessage> messages() const;
    std::optional<ToolCall> pending() const;

    // A tool result says a web page was saved.
    bool savedPage() const;
    // A tool result holds web results, a web page, a browse report or research findings.
    bool hasLookedUp() const;
    // The first shared path named in `answer` that no message shows (by path or file name); once
    // one is found, never again.
    std::optional<std::string> unseenFile(std::string_view answer);
    // The plan, the first time a finish is attempted while some step has no evidence.
    std::optional<std::vector<PlanItem>> refuseUnproven();

    // Cuts the middle of a long conversation to the first two messages, a summary and a tail that
    // starts with an assistant message.
    void shorten(const std::vector<StepRecord>& history, std::size_t limit, std::size_t keep);

    // The result sentence of a step.
    static std::string outcome(const StepRecord& record);
    static bool isAssistant(const AgentMessage& message);

  private:
    void compactLocked();
    void shortenLocked(const std::vector<StepRecord>& history, std::size_t limit, std::size_t keep);
    std::string withNotesLocked(std::string text);

    const bool keepsResults_;
    const Place place_;
    mutable std::mutex mutex_;
    std::map<std::string, bool, std::less<>> weights_;
    std::vector<AgentMessage> messages_;
    std::optional<ToolCall> pending_;
    std::vector<ToolCall> queue_;
    std::size_t heard_ = 0;
    std::vector<std::string> allSaid_;
    std::size_t seenSteps_ = 0;
    bool answeredLocally_ = false;
    LoopGuard loop_;
    std::vector<PlanItem> plan_;
    bool refusedFinish_ = false;
    bool checkedFiles_ = false;
};

}  // namespace tovin
