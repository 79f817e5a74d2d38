#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinOska/Prompts/Oska.h"

namespace tovin {

// What the JSON-line planner keeps for one task run: the short plan and which of its steps the
// model reported done, the notes the model asked to keep, and how many sign-ins it asked for.
// It only moves forward: the plan is set once, notes and done marks only grow, the count only
// rises. Shared by copies of one planner; any thread.
class PlannerMemo {
  public:
    // The first plan stays; later ones are ignored.
    void setPlan(std::vector<std::string> plan);
    void countSignIn();
    // Plan steps count from 1; a number outside the plan marks nothing.
    void finish(std::int64_t step);
    // A note equal to the last one is not kept twice in a row.
    void remember(std::string note);

    std::int64_t signIns() const;
    std::vector<std::string> notes() const;
    std::optional<std::vector<std::string>> plan() const;
    // The plan (empty when there is none) with the done marks, in plan order.
    std::vector<OskaPlanStep> checklist() const;

  private:
    mutable std::mutex mutex_;
    std::int64_t signIns_ = 0;
    std::vector<std::string> notes_;
    std::optional<std::vector<std::string>> plan_;
    std::set<std::int64_t> finished_;
};

// The planner for assistants that answer in plain text: every step asks the engine for one JSON
// object (an action, a request for help, "done" or "fail") and turns it into a PlannedStep.
// Around that it makes a short plan first, asks the decision engine (when there is one) for the
// kind of chore and whether the page wants a sign-in, mends steps it knows better than the model
// (a read before a file is changed, a sign-in request instead of typing sign-in details, opening
// the named site instead of a sign-in on a blank page), and tells the model why a reply cannot be
// used, up to three replies per step.
//
// Threads: `next` runs on the task's thread, one call at a time; copies share one memo and so
// serve one task.
class OskaPlanner : public Planner {
  public:
    using FollowUps = std::function<std::vector<std::string>()>;

    static constexpr int kPlanTokens = 160;
    static constexpr int kActionTokens = 400;
    static constexpr int kAttempts = 3;
    static constexpr double kTipConfidence = 0.6;
    static constexpr double kSignInProbability = 0.8;
    static constexpr std::int64_t kMaxSignInQuestions = 1;  // asked while at most this many
    static constexpr std::size_t kSignInLabels = 40;

    OskaPlanner(Oska oska, std::shared_ptr<InferenceEngine> engine,
                std::vector<std::string> constraints, std::vector<MemoryItem> memories,
                FollowUps followUps, std::shared_ptr<DecisionEngine> decisions, bool planFirst);

    // Throws only what the engine's action request throws; a failed plan call or decision
    // question is taken as unanswered.
    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

    const std::shared_ptr<PlannerMemo>& memo() const { return memo_; }

    // The site a sign-in request names: the page's host, else its title.
    static std::string signInSite(const ScreenSnapshot& observation);

  private:
    Oska oska_;
    std::shared_ptr<InferenceEngine> engine_;
    std::vector<std::string> constraints_;
    std::vector<MemoryItem> memories_;
    FollowUps followUps_;
    std::shared_ptr<DecisionEngine> decisions_;  // null: no questions
    bool planFirst_ = false;
    std::shared_ptr<PlannerMemo> memo_ = std::make_shared<PlannerMemo>();
};

}  // namespace tovin
