#include "Support/ScriptedPlanner.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

ScriptedPlanner& ScriptedPlanner::then(PlannedStep step) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(std::move(step));
    return *this;
}

ScriptedPlanner& ScriptedPlanner::thenThrow(std::string message) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(Throw{std::move(message)});
    return *this;
}

ScriptedPlanner& ScriptedPlanner::thenThrow(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(std::move(error));
    return *this;
}

ScriptedPlanner& ScriptedPlanner::thenWaitUntilStopped() {
    std::lock_guard lock(mutex_);
    script_.emplace_back(WaitUntilStopped{});
    return *this;
}

ScriptedPlanner& ScriptedPlanner::otherwise(PlannedStep step) {
    std::lock_guard lock(mutex_);
    otherwise_ = std::move(step);
    return *this;
}

std::vector<ScriptedPlanner::Call> ScriptedPlanner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::optional<std::string>> ScriptedPlanner::hints() const {
    std::lock_guard lock(mutex_);
    std::vector<std::optional<std::string>> hints;
    for (const Call& call : calls_) {
        hints.push_back(call.hint);
    }
    return hints;
}

PlannedStep ScriptedPlanner::next(const std::string&, const std::vector<StepRecord>& history,
                                  const ScreenSnapshot& observation,
                                  const std::optional<std::string>& hint, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{history, observation, hint});
    if (script_.empty()) {
        return otherwise_;
    }
    Scripted scripted = std::move(script_.front());
    script_.pop_front();
    if (auto* step = std::get_if<PlannedStep>(&scripted)) {
        return std::move(*step);
    }
    if (auto* failure = std::get_if<Throw>(&scripted)) {
        throw ScriptedPlannerError(failure->message);
    }
    if (auto* error = std::get_if<std::exception_ptr>(&scripted)) {
        std::rethrow_exception(*error);
    }
    stopped_.wait(lock, stop, [] { return false; });
    throw Cancelled();
}

}  // namespace tovin::test
