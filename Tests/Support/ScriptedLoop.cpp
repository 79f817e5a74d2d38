#include "Support/ScriptedLoop.h"

#include <exception>

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

class ScriptedLoop::Loop : public TaskLoop {
  public:
    Loop(std::shared_ptr<State> state, std::size_t index)
        : state_(std::move(state)), index_(index) {}

    TaskEvent run(const std::string& request, TrajectoryLog* log, const Hooks& hooks,
                  std::stop_token stop) override {
        std::vector<TaskEvent> events;
        std::function<void(const std::string&)> atStart;
        {
            std::lock_guard lock(state_->mutex);
            state_->runs[index_].request = request;
            state_->runs[index_].started = true;
            state_->runs[index_].trajectory = log != nullptr;
            events = state_->events;
            atStart = state_->atStart;
        }
        if (atStart) {
            atStart(request);
        }
        for (auto& event : events) {
            hooks.emit(std::move(event));
        }
        std::unique_lock lock(state_->mutex);
        ++state_->ready;
        state_->changed.notify_all();
        if (!state_->hold) {
            return state_->final;
        }
        state_->holding[request] = &hooks;
        while (true) {
            state_->changed.wait(lock, stop, [&] {
                return state_->allReleased || state_->released.contains(request) ||
                       !state_->work[request].empty();
            });
            if (state_->work[request].empty()) {
                break;  // released or stopped
            }
            Job job = std::move(state_->work[request].front());
            state_->work[request].pop_front();
            lock.unlock();
            try {
                job.work(hooks, stop);
                job.done->set_value();
            } catch (...) {
                job.done->set_exception(std::current_exception());
            }
            lock.lock();
        }
        state_->holding.erase(request);
        if (stop.stop_requested()) {
            return TaskEvent::stopped();
        }
        return state_->final;
    }

  private:
    std::shared_ptr<State> state_;
    std::size_t index_;
};

ScriptedLoop::ScriptedLoop(std::vector<TaskEvent> events, TaskEvent final, bool hold)
    : state_(std::make_shared<State>()) {
    state_->events = std::move(events);
    state_->final = std::move(final);
    state_->hold = hold;
}

TaskLoop::Factory ScriptedLoop::factory() const {
    return [state = state_](TaskLoop::Setup setup) -> std::unique_ptr<TaskLoop> {
        std::lock_guard lock(state->mutex);
        state->runs.push_back(Run{{}, std::move(setup), false, false});
        return std::make_unique<Loop>(state, state->runs.size() - 1);
    };
}

void ScriptedLoop::atStart(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->atStart = std::move(observer);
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
    // Under the lock, so the run cannot return (and its hooks go away) meanwhile.
    std::lock_guard lock(state_->mutex);
    const auto found = state_->holding.find(request);
    if (found == state_->holding.end()) {
        return false;
    }
    found->second->emit(std::move(event));
    return true;
}

std::future<void> ScriptedLoop::perform(const std::string& request, Work work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    std::lock_guard lock(state_->mutex);
    state_->work[request].push_back(Job{std::move(work), std::move(done)});
    state_->changed.notify_all();
    return result;
}

std::vector<std::string> ScriptedLoop::requests() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> requests;
    for (const Run& run : state_->runs) {
        if (run.started) {
            requests.push_back(run.request);
        }
    }
    return requests;
}

std::vector<ScriptedLoop::Run> ScriptedLoop::runs() const {
    std::lock_guard lock(state_->mutex);
    return state_->runs;
}

void ScriptedLoop::waitForRuns(std::size_t count, std::stop_token stop) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait(lock, stop, [&] { return state_->ready >= count; })) {
        throw Cancelled();
    }
}

}  // namespace tovin::test
