#pragma once

#include <string>
#include <variant>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskResult.h"

namespace tovin {

// What a planner decided for the next step of a task. A plain value that lives for one step; it
// has no JSON form.
class PlannedStep {
  public:
    struct Act {
        ComputerAction action;
        std::string status;  // the short line shown to the person while the action runs
        friend bool operator==(const Act&, const Act&) = default;
    };
    struct AskForHelp {
        HelpRequest request;
        std::string status;
        friend bool operator==(const AskForHelp&, const AskForHelp&) = default;
    };
    struct Finish {
        std::string summary;
        std::vector<TaskResult> results;
        friend bool operator==(const Finish&, const Finish&) = default;
    };
    struct GiveUp {
        std::string reason;  // one sentence
        friend bool operator==(const GiveUp&, const GiveUp&) = default;
    };
    using Value = std::variant<Act, AskForHelp, Finish, GiveUp>;

    PlannedStep(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

    static PlannedStep act(ComputerAction action, std::string status) {
        return PlannedStep(Act{std::move(action), std::move(status)});
    }
    static PlannedStep askForHelp(HelpRequest request, std::string status) {
        return PlannedStep(AskForHelp{std::move(request), std::move(status)});
    }
    static PlannedStep finish(std::string summary, std::vector<TaskResult> results) {
        return PlannedStep(Finish{std::move(summary), std::move(results)});
    }
    static PlannedStep giveUp(std::string reason) { return PlannedStep(GiveUp{std::move(reason)}); }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const PlannedStep&, const PlannedStep&) = default;

  private:
    Value value_;
};

}  // namespace tovin
