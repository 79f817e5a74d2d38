#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinDaemon/Loop/Planner.h"

namespace tovin {

// How one hybrid planner's steps were settled: by the decision engine (`fast`) or by the
// fallback (`slow`). Shared by copies of one planner; counts only grow. Any thread.
class HybridStats {
  public:
    void devareRuv() { ++fast_; }
    void systemTwo() { ++slow_; }
    std::int64_t fast() const { return fast_; }
    std::int64_t slow() const { return slow_; }

  private:
    std::atomic<std::int64_t> fast_ = 0;
    std::atomic<std::int64_t> slow_ = 0;
};

// A planner that settles the easy steps — click a visible control, scroll down, go back — with
// one set of multiple-choice questions to the decision engine, and passes every other step, and
// every answer it is not sure of, to `fallback`. Nothing the decision engine does wrong reaches
// the caller: the step just goes to the fallback.
//
// Threads: `next` runs on the task's thread; copies share the counters.
class HybridPlanner : public Planner {
  public:
    // The roles of the controls offered as click targets.
    static const std::vector<std::string>& clickable();

    // One control offered as a click target: "c" + its index on the screen, the element, and
    // whether its label shares a word with the request.
    struct Target {
        std::string id;
        ScreenElement element;
        bool matchesGoal = false;
        friend bool operator==(const Target&, const Target&) = default;
    };

    struct Counts {
        std::int64_t devareRuv = 0;  // settled by the decision engine
        std::int64_t systemTwo = 0;  // passed to the fallback
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    HybridPlanner(std::shared_ptr<DecisionEngine> decisions, std::shared_ptr<Planner> fallback,
                  double confidence, std::int64_t maxTargets);

    const std::shared_ptr<Planner>& fallback() const { return fallback_; }

    // Throws only what the fallback throws.
    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

    Counts counts() const;

    // The lower-cased runs of letters and numbers of `text` of three or more characters, in order.
    static std::vector<std::string> words(std::string_view text);
    // The labelled, on-screen controls of `snapshot`, those sharing most words with the request
    // first (stable), at most `limit`.
    static std::vector<Target> targets(const ScreenSnapshot& snapshot, std::string_view request,
                                       std::int64_t limit);
    // "operation" always; "click_target" when there are targets.
    static DecisionQuestions questions(const std::vector<Target>& targets);
    // The situation told to the decision engine: the task, the screen, the last four steps and
    // the first 30 texts that are not controls.
    static std::string state(std::string_view request, const std::vector<StepRecord>& history,
                             const ScreenSnapshot& snapshot);

  private:
    std::optional<PlannedStep> settle(const std::string& request,
                                      const std::vector<StepRecord>& history,
                                      const ScreenSnapshot& observation, std::stop_token stop);

    std::shared_ptr<DecisionEngine> decisions_;
    std::shared_ptr<Planner> fallback_;
    double confidence_;
    std::int64_t maxTargets_;
    std::shared_ptr<HybridStats> stats_ = std::make_shared<HybridStats>();
};

}  // namespace tovin
