#include "Support/FakeAppConnection.h"

#include <algorithm>

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

FakeAppConnection::FakeAppConnection(std::vector<AppToolInfo> tools) : tools_(std::move(tools)) {}

void FakeAppConnection::reply(const std::string& tool, std::string text) {
    std::lock_guard lock(mutex_);
    replies_[tool].push_back(std::move(text));
}

void FakeAppConnection::onCall(std::function<std::string(const Call&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeAppConnection::failCall(std::string message) {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(message));
}

std::vector<FakeAppConnection::Call> FakeAppConnection::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool FakeAppConnection::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<AppToolInfo> FakeAppConnection::listTools(std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    if (closed_) {
        throw FakeAppError("The connection is closed.");
    }
    return tools_;
}

std::string FakeAppConnection::call(const std::string& tool, const std::string& arguments,
                                    std::stop_token stop) {
    throwIfStopped(stop);
    const Call made{tool, arguments};
    std::function<std::string(const Call&)> handler;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(made);
        if (closed_) {
            throw FakeAppError("The connection is closed.");
        }
        if (!failures_.empty()) {
            std::string message = std::move(failures_.front());
            failures_.pop_front();
            throw FakeAppError(message);
        }
        const bool offered =
            std::any_of(tools_.begin(), tools_.end(),
                        [&](const AppToolInfo& info) { return info.name == tool; });
        if (!offered) {
            throw FakeAppError("No such tool: " + tool);
        }
        auto queued = replies_.find(tool);
        if (queued != replies_.end() && !queued->second.empty()) {
            std::string text = std::move(queued->second.front());
            queued->second.pop_front();
            return text;
        }
        handler = handler_;
    }
    // Outside the lock, so that the handler may script the fake.
    return handler ? handler(made) : std::string("ok");
}

void FakeAppConnection::close() noexcept {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

}  // namespace tovin::test
