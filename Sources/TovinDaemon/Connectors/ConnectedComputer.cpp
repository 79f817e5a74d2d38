#include "TovinDaemon/Connectors/ConnectedComputer.h"

#include <exception>

#include "TovinCore/Agent/ScreenElement.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinDaemon/Connectors/AppName.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"

namespace tovin {

ConnectedComputer::ConnectedComputer(Computer& base, ConnectorHub& hub) : base_(base), hub_(hub) {}

ScreenSnapshot ConnectedComputer::observe(std::stop_token stop) {
    ScreenSnapshot snapshot = base_.observe(std::move(stop));
    std::lock_guard lock(mutex_);
    if (auto found = results_.find(TaskScope::key()); found != results_.end()) {
        snapshot.elements.push_back(ScreenElement::result(
            ScreenElement::appResultRole, found->second.app + ": " + found->second.text));
    }
    return snapshot;
}

void ConnectedComputer::perform(const ComputerAction& action, std::stop_token stop) {
    const Uuid task = TaskScope::key();
    const auto* connector = action.as<ComputerAction::Connector>();
    if (!connector) {
        {
            std::lock_guard lock(mutex_);
            results_.erase(task);
        }
        base_.perform(action, std::move(stop));
        return;
    }
    const std::string app = appName(connector->call.connector);
    std::string text;
    try {
        text = hub_.call(connector->call, std::move(stop));
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        results_[task] = Result{app, std::string("It didn’t work: ") + error.what()};
        throw;
    }
    std::lock_guard lock(mutex_);
    results_[task] = Result{app, ScreenElement::oneLine(text)};
}

std::vector<std::string> ConnectedComputer::chosenWith(const ComputerAction& action) {
    const auto* connector = action.as<ComputerAction::Connector>();
    return connector == nullptr ? std::vector<std::string>() : hub_.chosenWith(connector->call);
}

std::optional<std::string> ConnectedComputer::refusal(const ComputerAction& action) {
    const auto* connector = action.as<ComputerAction::Connector>();
    if (!connector) {
        return std::nullopt;
    }
    std::optional<std::string> why = hub_.refusal(connector->call);
    if (why) {
        std::lock_guard lock(mutex_);
        results_[TaskScope::key()] =
            Result{appName(connector->call.connector), "It didn’t work: " + *why};
    }
    return why;
}

}  // namespace tovin
