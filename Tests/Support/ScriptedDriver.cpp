#include "Support/ScriptedDriver.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

ScriptedDriver& ScriptedDriver::reply(const std::string& tool, DriverReply reply) {
    std::lock_guard lock(mutex_);
    answers_[tool].push_back(std::move(reply));
    return *this;
}

ScriptedDriver& ScriptedDriver::fail(const std::string& tool, DriverError error) {
    std::lock_guard lock(mutex_);
    answers_[tool].push_back(std::move(error));
    return *this;
}

ScriptedDriver& ScriptedDriver::tools(std::vector<DriverTool> tools) {
    std::lock_guard lock(mutex_);
    tools_ = std::move(tools);
    return *this;
}

ScriptedDriver& ScriptedDriver::replyFromNowOn(const std::string& tool, DriverReply reply) {
    std::lock_guard lock(mutex_);
    answers_[tool] = {std::move(reply)};
    return *this;
}

std::vector<ScriptedDriver::Call> ScriptedDriver::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool ScriptedDriver::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool ScriptedDriver::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void ScriptedDriver::start(std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    if (closed_) {
        throw DriverError::closed();
    }
    started_ = true;
}

DriverReply ScriptedDriver::call(const std::string& tool, std::string_view arguments,
                                 std::stop_token stop) {
    throwIfStopped(stop);
    Answer answer = DriverError::failed(tool + " failed");
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            throw DriverError::closed();
        }
        calls_.push_back({tool, std::string(arguments)});
        auto found = answers_.find(tool);
        if (found != answers_.end() && !found->second.empty()) {
            answer = found->second.front();
            if (found->second.size() > 1) {
                found->second.pop_front();
            }
        }
    }
    if (auto* error = std::get_if<DriverError>(&answer)) {
        throw *error;
    }
    return std::get<DriverReply>(std::move(answer));
}

std::vector<DriverTool> ScriptedDriver::listTools(std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    if (closed_) {
        throw DriverError::closed();
    }
    return tools_;
}

void ScriptedDriver::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

}  // namespace tovin::test
