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

    // A reply of the planner's model, before this step, that was refused because what it named
    // is not on screen: the action it meant (its target known only by the words it used), the
    // status it gave and why it was refused. It never ran, yet it was a step toward the request.
    struct Refused {
        ComputerAction action;
        std::string status;
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };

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
    // The replies refused before this step, oldest first.
    const std::vector<Refused>& refused() const { return refused_; }
    PlannedStep& withRefused(std::vector<Refused> refused) {
        refused_ = std::move(refused);
        return *this;
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    // The same, to take the value over (a finish's long answer is moved, never copied).
    template <class T>
    T* as() {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const PlannedStep&, const PlannedStep&) = default;

  private:
    Value value_;
    std::vector<Refused> refused_;
};

}  // namespace tovin
