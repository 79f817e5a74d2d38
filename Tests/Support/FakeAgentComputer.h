#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Support/FakeComputer.h"
#include "TovinComputer/Computer/LeasableComputer.h"

namespace tovin::test {

// The agent's computer for the lease and back-end tests: `browser()` scripts the full snapshot
// and the actions (a FakeComputer), and `filesSnapshot` shows "Tovin’s browser is closed" with
// one "file" element per path given.
//
// Safe to drive from task threads while the test reads it.
class FakeAgentComputer : public LeasableComputer {
  public:
    explicit FakeAgentComputer(ScreenSnapshot browser = {}, std::vector<std::string> files = {});

    FakeComputer& browser() { return browser_; }
    std::vector<ComputerAction> performed() const { return browser_.performed(); }
    int filesSnapshots() const;

    ScreenSnapshot observe(std::stop_token stop) override;
    ScreenSnapshot filesSnapshot() override;
    void perform(const ComputerAction& action, std::stop_token stop) override;

  private:
    FakeComputer browser_;
    std::vector<std::string> files_;
    mutable std::mutex mutex_;
    int filesSnapshots_ = 0;
};

}  // namespace tovin::test
