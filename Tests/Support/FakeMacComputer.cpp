#include "Support/FakeMacComputer.h"

#include <utility>

namespace tovin::test {

FakeMacComputer::FakeMacComputer(ScreenSnapshot browser, std::vector<std::string> files)
    : browser_(std::move(browser)), files_(std::move(files)) {}

int FakeMacComputer::filesSnapshots() const {
    std::lock_guard lock(mutex_);
    return filesSnapshots_;
}

ScreenSnapshot FakeMacComputer::observe(std::stop_token stop) {
    return browser_.observe(stop);
}

ScreenSnapshot FakeMacComputer::filesSnapshot() {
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

void FakeMacComputer::perform(const ComputerAction& action, std::stop_token stop) {
    browser_.perform(action, stop);
}

}  // namespace tovin::test
