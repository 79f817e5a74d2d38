#include "Support/FakeComputer.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

FakeComputer::FakeComputer(ScreenSnapshot current) : current_(std::move(current)) {}

void FakeComputer::show(ScreenSnapshot screen) {
    std::lock_guard lock(mutex_);
    current_ = std::move(screen);
}

void FakeComputer::thenShow(ScreenSnapshot screen) {
    std::lock_guard lock(mutex_);
    next_.push_back(std::move(screen));
}

void FakeComputer::thenReport(std::string_view role, std::string content) {
    std::lock_guard lock(mutex_);
    results_.push_back(ScreenElement::result(role, std::move(content)));
}

void FakeComputer::failObserve(std::string message) {
    std::lock_guard lock(mutex_);
    observeFailures_.push_back(std::move(message));
}

void FakeComputer::failPerform(std::string message) {
    std::lock_guard lock(mutex_);
    performFailures_.push_back(std::move(message));
}

void FakeComputer::onPerform(std::function<void(const ComputerAction&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ComputerAction> FakeComputer::performed() const {
    std::lock_guard lock(mutex_);
    return performed_;
}

int FakeComputer::observations() const {
    std::lock_guard lock(mutex_);
    return observations_;
}

ScreenSnapshot FakeComputer::observe(std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    ++observations_;
    if (!observeFailures_.empty()) {
        std::string message = std::move(observeFailures_.front());
        observeFailures_.pop_front();
        throw FakeComputerError(message);
    }
    ScreenSnapshot snapshot = current_;
    snapshot.lookSalt = 0;
    for (auto& element : snapshot.elements) {
        element.isNew = false;
    }
    snapshot.elements.insert(snapshot.elements.end(), results_.begin(), results_.end());
    results_.clear();
    return snapshot;
}

void FakeComputer::perform(const ComputerAction& action, std::stop_token stop) {
    throwIfStopped(stop);
    std::function<void(const ComputerAction&)> handler;
    {
        std::lock_guard lock(mutex_);
        performed_.push_back(action);
        if (!performFailures_.empty()) {
            std::string message = std::move(performFailures_.front());
            performFailures_.pop_front();
            throw FakeComputerError(message);
        }
        if (!next_.empty()) {
            current_ = std::move(next_.front());
            next_.pop_front();
        }
        handler = handler_;
    }
    // Outside the lock, so that the handler may script the fake.
    if (handler) {
        handler(action);
    }
}

}  // namespace tovin::test
