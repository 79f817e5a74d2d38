#include "TovinDaemon/Runner/TaskRunner.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinDaemon/Runner/TaskRunnerInternals.h"
#include "TovinPlatform/Concurrency/BrokenPromise.h"

namespace tovin {

namespace {

// Waits for a parked answer. Each of `stops` answers it with `onStop` instead (a stop of the job,
// of the caller, or the end of the run), and so does a resumer that went away unanswered: a wait
// for the person never outlives the task's work.
template <class T, class Value>
T runnerAwait(OneShot<T>& waiter, const typename OneShot<T>::Resumer& resumer, Value onStop,
              std::initializer_list<std::stop_token> stops) {
    const auto answerStop = [answering = resumer, onStop]() mutable {
        if constexpr (std::is_void_v<T>) {
            static_cast<void>(onStop);
            answering.resume();
        } else {
            answering.resume(onStop);
        }
    };
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> watches;
    for (const std::stop_token& stop : stops) {
        watches.push_back(
            std::make_unique<std::stop_callback<std::function<void()>>>(stop, answerStop));
    }
    try {
        return waiter.wait();
    } catch (const BrokenPromise&) {
        if constexpr (!std::is_void_v<T>) {
            return onStop;
        }
    }
}

}  // namespace

// ---- Waiting for the person --------------------------------------------------------------------

ApprovalAnswer TaskRunner::askApproval(const Uuid& id, const Approval& approval,
                                       std::initializer_list<std::stop_token> stops) {
    // Asked before the runner's lock: the standing approvals are the person's settings.
    const bool standingYes =
        Approval::allowsAlways(approval.kind) && setup_.standing && setup_.standing(approval.kind);
    auto [waiter, resumer] = OneShot<ApprovalAnswer>::make();
    std::optional<ApprovalAnswer> immediate;
    OneShot<ApprovalAnswer>::Resumer replaced;
    onFifo([&] {
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            // A task that is gone or has ended has nobody left to ask: waiting would hold its
            // job, and its admission place, for good.
            if (record == tasks_.end() || hasEnded(record->second->state)) {
                immediate = ApprovalAnswer::stopped();
                return;
            }
            if (approval.kind == Approval::Kind::internet && onlineTasks_.contains(id)) {
                immediate = ApprovalAnswer::approvedByClick();
                return;
            }
            if (standingYes) {
                approvedKinds_[id].insert(approval.kind);
                immediate = ApprovalAnswer::approvedByClick();
                return;
            }
            if (const auto earlier = approvals_.find(id); earlier != approvals_.end()) {
                replaced = std::move(earlier->second.resume);
            }
            approvals_.insert_or_assign(id, ParkedApproval{approval.id, resumer});
            TovinTask& task = record->second.edit();
            task.state = TaskState::needsYou;
            task.help = HelpRequest::approval(approval);
            task.status = approval.summary;
            markDirtyLocked();
            copy = task;
        }
        updates_.publish(std::move(*copy));
    });
    // Nothing asks twice at once; if it did, the older question is not approved behind its back.
    replaced.resume(ApprovalAnswer::declined());
    if (immediate) {
        return *immediate;
    }

    const ApprovalAnswer answer = runnerAwait(waiter, resumer, ApprovalAnswer::stopped(), stops);
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (const auto parked = approvals_.find(id); parked != approvals_.end() &&
                                                         parked->second.approval == approval.id &&
                                                         parked->second.resume.resumed()) {
                approvals_.erase(parked);
            }
            if (answer.isApproved()) {
                if (approval.kind == Approval::Kind::internet) {
                    onlineTasks_.insert(id);
                }
                // Leaving a page backs no claim of what the task did.
                if (!Gatekeeper::isLeaving(approval)) {
                    approvedKinds_[id].insert(approval.kind);
                }
            }
        }
        update(id, true, [&](TovinTask& task) {
            if (hasEnded(task.state)) {
                return true;  // published unchanged
            }
            task.state = TaskState::running;
            task.help.reset();
            if (!answer.isStopped()) {
                const TaskStep::Decision decision(approval, answer.isApproved());
                TaskStep step =
                    runnerStep(std::string(decision.line()), TaskStep::Sender::assistant);
                step.decision = decision;
                task.steps.push_back(std::move(step));
            }
            return true;
        });
    });
    return answer;
}

void TaskRunner::answer(const Uuid& id, const Uuid& approval, const ApprovalAnswer& answer) {
    OneShot<ApprovalAnswer>::Resumer resumer;
    {
        std::lock_guard lock(mutex_);
        const auto parked = approvals_.find(id);
        if (parked == approvals_.end() || parked->second.approval != approval) {
            return;
        }
        resumer = std::move(parked->second.resume);
        approvals_.erase(parked);
    }
    resumer.resume(answer);
}

bool TaskRunner::askHelp(const Uuid& id, const HelpRequest& request,
                         std::initializer_list<std::stop_token> stops) {
    auto [waiter, resumer] = OneShot<bool>::make();
    bool immediate = false;
    OneShot<bool>::Resumer replaced;
    onFifo([&] {
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (record == tasks_.end() || hasEnded(record->second->state)) {
                immediate = true;
                return;
            }
            if (const auto earlier = helps_.find(id); earlier != helps_.end()) {
                replaced = std::move(earlier->second);
            }
            helps_.insert_or_assign(id, resumer);
            TovinTask& task = record->second.edit();
            task.state = TaskState::needsYou;
            task.help = request;
            markDirtyLocked();
            copy = task;
        }
        updates_.publish(std::move(*copy));
    });
    replaced.resume(false);
    if (immediate) {
        return false;
    }

    const bool done = runnerAwait(waiter, resumer, false, stops);
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (const auto parked = helps_.find(id);
                parked != helps_.end() && parked->second.resumed()) {
                helps_.erase(parked);
            }
        }
        update(id, true, [&](TovinTask& task) {
            if (!hasEnded(task.state)) {
                task.state = TaskState::running;
                task.help.reset();
            }
            return true;
        });
    });
    return done;
}

void TaskRunner::resolveHelp(const Uuid& id, bool done) {
    OneShot<bool>::Resumer resumer;
    {
        std::lock_guard lock(mutex_);
        const auto parked = helps_.find(id);
        if (parked == helps_.end()) {
            return;
        }
        resumer = std::move(parked->second);
        helps_.erase(parked);
    }
    resumer.resume(done);
}

void TaskRunner::takeOver(const Uuid& id) {
    bool took = false;
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (!running_.contains(id) || takenOver_.contains(id)) {
                return;
            }
            takenOver_.insert(id);
            took = true;
        }
        update(id, true, [](TovinTask& task) {
            if (hasEnded(task.state)) {
                return false;  // stopped, its job still winding down
            }
            task.status = loc("You\u2019re in control");
            return true;
        });
    });
    if (took) {
        audit(id, "take over", "started");
    }
}

void TaskRunner::handBack(const Uuid& id) {
    bool wasTakenOver = false;
    OneShot<void>::Resumer waiting;
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            wasTakenOver = takenOver_.erase(id) > 0;
            if (const auto parked = handBacks_.find(id); parked != handBacks_.end()) {
                waiting = std::move(parked->second);
                handBacks_.erase(parked);
            }
        }
        // A task that has ended keeps its answer.
        update(id, true, [](TovinTask& task) {
            if (hasEnded(task.state)) {
                return false;
            }
            task.status = loc("Continuing");
            return true;
        });
    });
    waiting.resume();
    if (wasTakenOver) {
        audit(id, "hand back", "ended");
    }
}

bool TaskRunner::waitWhileTakenOver(const Uuid& id, std::initializer_list<std::stop_token> stops) {
    auto [waiter, resumer] = OneShot<void>::make();
    OneShot<void>::Resumer replaced;
    {
        std::lock_guard lock(mutex_);
        if (!takenOver_.contains(id)) {
            return false;
        }
        if (const auto earlier = handBacks_.find(id); earlier != handBacks_.end()) {
            replaced = std::move(earlier->second);
        }
        handBacks_.insert_or_assign(id, resumer);
    }
    replaced.resume();
    runnerAwait(waiter, resumer, 0, stops);
    std::lock_guard lock(mutex_);
    if (const auto parked = handBacks_.find(id);
        parked != handBacks_.end() && parked->second.resumed()) {
        handBacks_.erase(parked);
    }
    return true;
}

void TaskRunner::releaseWaits(const Uuid& id) {
    OneShot<void>::Resumer handBack;
    OneShot<ApprovalAnswer>::Resumer approval;
    OneShot<bool>::Resumer help;
    {
        std::lock_guard lock(mutex_);
        takenOver_.erase(id);
        if (const auto found = handBacks_.find(id); found != handBacks_.end()) {
            handBack = std::move(found->second);
            handBacks_.erase(found);
        }
        if (const auto found = approvals_.find(id); found != approvals_.end()) {
            approval = std::move(found->second.resume);
            approvals_.erase(found);
        }
        if (const auto found = helps_.find(id); found != helps_.end()) {
            help = std::move(found->second);
            helps_.erase(found);
        }
    }
    handBack.resume();
    approval.resume(ApprovalAnswer::stopped());
    help.resume(false);
}

void TaskRunner::wait(const Uuid& id, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    jobEnded_.wait(lock, stop, [&] {
        return !running_.contains(id) &&
               std::none_of(finishing_.begin(), finishing_.end(),
                            [&](const auto& job) { return job.first == id; });
    });
}

}  // namespace tovin
