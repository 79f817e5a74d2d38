#include "Support/FakeAgentComputer.h"

#include <utility>

namespace tovin::test {

FakeAgentComputer::FakeAgentComputer(ScreenSnapshot browser, std::vector<std::string> files)
    : browser_(std::move(browser)), files_(std::move(files)) {}

int FakeAgentComputer::filesSnapshots() const {
    std::lock_guard lock(mutex_);
    return filesSnapshots_;
}

ScreenSnapshot FakeAgentComputer::observe(std::stop_token stop) {
    return browser_.observe(stop);
}

ScreenSnapshot FakeAgentComputer::filesSnapshot() {
    {
        std::lock_guard lock(mutex_);
        ++filesSnapshots_;
    }
    ScreenSnapshot snapshot;
    snapshot.title = "Tovin\u2019s browser is closed";
    for (const std::string& file : files_) {
        snapshot.elements.push_back(
            ScreenElement(std::string(ScreenElement::fileRole), file, -1, -1));
    }
    return snapshot;
}

void FakeAgentComputer::perform(const ComputerAction& action, std::stop_token stop) {
    browser_.perform(action, stop);
}

}  // namespace tovin::test
