#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "TovinCore/Agent/Computer.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class ConnectorHub;

// The outermost computer of a task: carries out the planner's connector actions through the hub
// and passes every other action to the computer it wraps. The last connector reply of a task, or
// its failure, shows in the task's next looks as one "app result" element, until the task's next
// action of any kind.
//
// Tasks running side by side share one instance; each sees only its own result (keyed by
// TaskScope::key(), the all-zero id outside a task). Threads: any; the results sit behind one
// mutex that is never held across the hub or the wrapped computer.
class ConnectedComputer final : public Computer {
  public:
    // Both must outlive this computer.
    ConnectedComputer(Computer& base, ConnectorHub& hub);

    ScreenSnapshot observe(std::stop_token stop) override;
    // A connector action's failure is kept for the next look ("It didn’t work: …") and thrown.
    void perform(const ComputerAction& action, std::stop_token stop) override;
    // Why a connector action can't be done, as its app's connection knows without asking the
    // app (ConnectorHub::refusal); kept for the next look as a failure is. None for every other
    // action.
    std::optional<std::string> refusal(const ComputerAction& action);
    // The options a dialog has chosen when a connector action presses its confirming button
    // (ConnectorHub::chosenWith); none for every other action.
    std::vector<std::string> chosenWith(const ComputerAction& action);

  private:
    struct Result {
        std::string app;
        std::string text;
    };

    Computer& base_;
    ConnectorHub& hub_;
    std::mutex mutex_;
    std::map<Uuid, Result> results_;  // guarded by mutex_
};

}  // namespace tovin
