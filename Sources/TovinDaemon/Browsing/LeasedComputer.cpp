#include "TovinDaemon/Browsing/LeasedComputer.h"

#include <utility>

#include "TovinComputer/Computer/LeasableComputer.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

void takeBrowser(BrowserLease& lease, std::stop_token stop) {
    const Uuid task = TaskScope::key();
    lease.acquire(
        task, [] { Narration::say(TaskEvent::status("Waiting for Tovin\u2019s browser")); }, stop);
    if (!lease.holds(task)) {
        throw Cancelled();
    }
}

LeasedComputer::LeasedComputer(std::shared_ptr<LeasableComputer> computer,
                               std::shared_ptr<BrowserLease> lease)
    : computer_(std::move(computer)), lease_(std::move(lease)) {}

bool LeasedComputer::usesBrowser(const ComputerAction& action) {
    return action.as<ComputerAction::Open>() || action.as<ComputerAction::Click>() ||
           action.as<ComputerAction::Type>() || action.as<ComputerAction::Download>() ||
           action.as<ComputerAction::Fill>() || action.as<ComputerAction::Key>() ||
           action.as<ComputerAction::Select>() || action.as<ComputerAction::Scroll>();
}

ScreenSnapshot LeasedComputer::observe(std::stop_token stop) {
    if (lease_->holds(TaskScope::key())) {
        return computer_->observe(stop);
    }
    return computer_->filesSnapshot();
}

void LeasedComputer::perform(const ComputerAction& action, std::stop_token stop) {
    if (usesBrowser(action)) {
        takeBrowser(*lease_, stop);
    }
    computer_->perform(action, stop);
}

}  // namespace tovin
