#include "Support/RecordingTaskHooks.h"

#include "TovinCore/Activity/ActivityLog.h"
#include "TovinCore/Activity/TaskActivity.h"

namespace tovin::test {

RecordingTaskHooks::RecordingTaskHooks() : RecordingTaskHooks(Options{}) {}

RecordingTaskHooks::RecordingTaskHooks(Options options) {
    scope_.emplace(taskId_);
    const std::shared_ptr<State> state = state_;
    if (options.approvals) {
        approvals_.emplace([state](const Approval& approval, std::stop_token) {
            std::lock_guard lock(state->mutex);
            state->asked.push_back(approval);
            if (state->answers.empty()) {
                return ApprovalAnswer::approvedByClick();
            }
            ApprovalAnswer next = state->answers.front();
            state->answers.pop_front();
            return next;
        });
    }
    if (options.takeOver) {
        takeOver_.emplace([state](std::stop_token) {
            std::lock_guard lock(state->mutex);
            const int probe = state->probes++;
            return state->takeOverFrom >= 0 && probe >= state->takeOverFrom;
        });
    }
    if (options.narration) {
        narration_.emplace([state](const TaskEvent& event) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(event);
        });
    }
    if (options.activity) {
        activity_.emplace(std::make_shared<ActivityLog>(taskId_, folder_.path()));
    }
}

RecordingTaskHooks& RecordingTaskHooks::answer(ApprovalAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(answer);
    return *this;
}

RecordingTaskHooks& RecordingTaskHooks::takeOverFrom(int probe) {
    std::lock_guard lock(state_->mutex);
    state_->takeOverFrom = probe;
    return *this;
}

std::vector<Approval> RecordingTaskHooks::asked() const {
    std::lock_guard lock(state_->mutex);
    return state_->asked;
}

int RecordingTaskHooks::takeOverProbes() const {
    std::lock_guard lock(state_->mutex);
    return state_->probes;
}

std::vector<TaskEvent> RecordingTaskHooks::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<TaskStep> RecordingTaskHooks::steps() const {
    std::vector<TaskStep> steps;
    for (const TaskEvent& event : events()) {
        if (const auto* step = event.as<TaskEvent::Step>()) {
            steps.push_back(step->step);
        }
    }
    return steps;
}

std::vector<ActivityEntry> RecordingTaskHooks::activity() const {
    return TaskActivity::read(taskId_, folder_.path());
}

}  // namespace tovin::test
