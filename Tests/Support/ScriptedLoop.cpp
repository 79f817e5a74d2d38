#include "Support/ScriptedLoop.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

ScriptedLoop::ScriptedLoop(std::vector<TaskEvent> events, TaskEvent final, bool hold)
    : state_(std::make_shared<State>()) {
    state_->events = std::move(events);
    state_->final = std::move(final);
    state_->hold = hold;
}

ScriptedLoop::Function ScriptedLoop::function() const {
    return [state = state_](const std::string& request, const Emit& emit, std::stop_token stop) {
        std::vector<TaskEvent> events;
        {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(request);
            events = state->events;
        }
        for (auto& event : events) {
            emit(std::move(event));
        }
        std::unique_lock lock(state->mutex);
        ++state->ready;
        state->changed.notify_all();
        if (state->hold) {
            state->holding[request] = &emit;
            const bool released = state->changed.wait(lock, stop, [&] {
                return state->allReleased || state->released.contains(request);
            });
            state->holding.erase(request);
            if (!released) {
                return TaskEvent::stopped();
            }
        }
        return state->final;
    };
}

void ScriptedLoop::release(const std::string& request) {
    std::lock_guard lock(state_->mutex);
    state_->released.insert(request);
    state_->changed.notify_all();
}

void ScriptedLoop::releaseAll() {
    std::lock_guard lock(state_->mutex);
    state_->allReleased = true;
    state_->changed.notify_all();
}

bool ScriptedLoop::emit(const std::string& request, TaskEvent event) {
    // Under the lock, so the run cannot return (and its hook go away) meanwhile.
    std::lock_guard lock(state_->mutex);
    const auto found = state_->holding.find(request);
    if (found == state_->holding.end()) {
        return false;
    }
    (*found->second)(std::move(event));
    return true;
}

std::vector<std::string> ScriptedLoop::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void ScriptedLoop::waitForRuns(std::size_t count, std::stop_token stop) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait(lock, stop, [&] { return state_->ready >= count; })) {
        throw Cancelled();
    }
}

}  // namespace tovin::test
