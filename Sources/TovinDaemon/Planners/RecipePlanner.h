#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Recipes/Recipe.h"

namespace tovin {

// Repeats the steps that carried the same request to its end last time, one per call, finding
// each step's target again on the current screen. As soon as the recipe runs out, a step cannot
// be placed, or the previous step did not go through, it hands the task for good to `fallback`,
// the planner the task would otherwise have had. A step the loop did not carry out is not used
// up. To the agent loop it is an ordinary planner.
//
// Threads: one mutex guards the replay's position; it is settled before the fallback is called
// and never held across that call. The loop calls one step at a time.
class RecipePlanner : public Planner {
  public:
    RecipePlanner(Recipe recipe, std::shared_ptr<Planner> fallback);

    // Throws only what the fallback throws.
    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

    // `action` of `step` with its target moved onto `screen`: the like element (same role and
    // label) at the recorded ordinal, or the first one after the element labelled with the
    // step's `near` text when the request names that text's first word. The new target has the
    // element's role, label and position and no reference. A fill needs every field found. An
    // action without a target comes back as it is. None when the target is not on the screen.
    static std::optional<ComputerAction> rebind(const ComputerAction& action,
                                                const RecipeStep& step, const std::string& request,
                                                const ScreenSnapshot& screen);

  private:
    const Recipe recipe_;
    const std::shared_ptr<Planner> fallback_;
    std::mutex mutex_;
    std::size_t position_ = 0;
    bool handedOver_ = false;
    // The step last handed out as an action, with the history's length then: when no record
    // followed it, the loop held the action back (a nudge, a look after the person used the
    // browser) and the step is handed out again.
    struct Offered {
        std::size_t step = 0;
        std::size_t history = 0;
    };
    std::optional<Offered> offered_;
};

}  // namespace tovin
