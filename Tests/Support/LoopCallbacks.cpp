#include "Support/LoopCallbacks.h"

namespace tovin::test {

LoopCallbacks& LoopCallbacks::answerHelp(bool answer) {
    std::lock_guard lock(mutex_);
    helpAnswers_.push_back(answer);
    return *this;
}

LoopCallbacks& LoopCallbacks::answerCheckpoint(bool waited) {
    std::lock_guard lock(mutex_);
    checkpointAnswers_.push_back(waited);
    return *this;
}

LoopCallbacks& LoopCallbacks::answerAsk(ApprovalAnswer answer) {
    std::lock_guard lock(mutex_);
    askAnswers_.push_back(std::move(answer));
    return *this;
}

LoopCallbacks& LoopCallbacks::approve(std::set<Approval::Kind> kinds) {
    std::lock_guard lock(mutex_);
    approvedKinds_ = std::move(kinds);
    return *this;
}

LoopCallbacks& LoopCallbacks::whenHelped(std::function<void(const HelpRequest&)> hook) {
    std::lock_guard lock(mutex_);
    helpHook_ = std::move(hook);
    return *this;
}

std::vector<TaskEvent> LoopCallbacks::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> LoopCallbacks::eventNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const TaskEvent& event : events_) {
        names.emplace_back(event.caseName());
    }
    return names;
}

std::vector<HelpRequest> LoopCallbacks::helpRequests() const {
    std::lock_guard lock(mutex_);
    return helpRequests_;
}

std::vector<RecipeStep> LoopCallbacks::recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

std::vector<Approval> LoopCallbacks::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

int LoopCallbacks::failedSteps() const {
    std::lock_guard lock(mutex_);
    return failedSteps_;
}

int LoopCallbacks::checkpoints() const {
    std::lock_guard lock(mutex_);
    return checkpoints_;
}

int LoopCallbacks::approvedCalls() const {
    std::lock_guard lock(mutex_);
    return approvedCalls_;
}

AgentLoop::Ask LoopCallbacks::ask() {
    return [this](const Approval& approval) {
        std::lock_guard lock(mutex_);
        asked_.push_back(approval);
        if (askAnswers_.empty()) {
            return ApprovalAnswer::approvedByClick();
        }
        ApprovalAnswer answer = askAnswers_.front();
        askAnswers_.pop_front();
        return answer;
    };
}

AgentLoop::Help LoopCallbacks::help() {
    return [this](const HelpRequest& request) {
        std::function<void(const HelpRequest&)> hook;
        {
            std::lock_guard lock(mutex_);
            helpRequests_.push_back(request);
            hook = helpHook_;
        }
        if (hook) {
            hook(request);
        }
        std::lock_guard lock(mutex_);
        if (helpAnswers_.empty()) {
            return true;
        }
        const bool answer = helpAnswers_.front();
        helpAnswers_.pop_front();
        return answer;
    };
}

AgentLoop::Emit LoopCallbacks::emit() {
    return [this](TaskEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    };
}

AgentLoop::Checkpoint LoopCallbacks::checkpoint() {
    return [this] {
        std::lock_guard lock(mutex_);
        ++checkpoints_;
        if (checkpointAnswers_.empty()) {
            return false;
        }
        const bool waited = checkpointAnswers_.front();
        checkpointAnswers_.pop_front();
        return waited;
    };
}

AgentLoop::Record LoopCallbacks::record() {
    return [this](const RecipeStep& step) {
        std::lock_guard lock(mutex_);
        recorded_.push_back(step);
    };
}

AgentLoop::FailedStep LoopCallbacks::failedStep() {
    return [this] {
        std::lock_guard lock(mutex_);
        ++failedSteps_;
    };
}

AgentLoop::Approved LoopCallbacks::approved() {
    return [this] {
        std::lock_guard lock(mutex_);
        ++approvedCalls_;
        return approvedKinds_;
    };
}

}  // namespace tovin::test
