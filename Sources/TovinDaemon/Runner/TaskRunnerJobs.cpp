#include "TovinDaemon/Runner/TaskRunner.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinDaemon/Runner/TaskRunnerInternals.h"
#include "TovinDaemon/Tasks/TaskJournal.h"

namespace tovin {

// ---- Jobs -------------------------------------------------------------------------------------

void TaskRunner::endJob(const Uuid& id) {
    std::lock_guard lock(mutex_);
    // Only this thread's own job: a follow-up may already have started the task's next one.
    const auto found = running_.find(id);
    if (found != running_.end() && found->second.get_id() == std::this_thread::get_id()) {
        finishing_.emplace_back(id, std::move(found->second));
        running_.erase(found);
    }
    jobEnded_.notify_all();
}

void TaskRunner::finishJob() {
    {
        std::lock_guard lock(mutex_);
        const auto self = std::find_if(finishing_.begin(), finishing_.end(), [](const auto& job) {
            return job.second.get_id() == std::this_thread::get_id();
        });
        if (self != finishing_.end()) {
            ended_.push_back(std::move(self->second));
            finishing_.erase(self);
        }
        jobEnded_.notify_all();
    }
    // The save of the task's end may have come while the job was still finishing, and let go of
    // nothing then; it is let go of now if that save holds it as it stands.
    releaseEnded();
}

void TaskRunner::reapEndedJobs() {
    std::vector<std::jthread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
        // A job's own thread is never joined by itself.
        const auto self = std::find_if(ended.begin(), ended.end(), [](const std::jthread& thread) {
            return thread.get_id() == std::this_thread::get_id();
        });
        if (self != ended.end()) {
            ended_.push_back(std::move(*self));
            ended.erase(self);
        }
    }
}

void TaskRunner::stop(const Uuid& id) {
    reapEndedJobs();
    // The record first: the job's own end, which the stop request brings on, then meets a task
    // that is already stopped, so it keeps what a stopped run keeps (a go-online grant).
    std::optional<std::stop_source> job;
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = running_.find(id); found != running_.end()) {
                job = found->second.get_stop_source();
            }
        }
        update(id, true, [](TovinTask& task) {
            // A stop that reaches a task just as it ends must not replace its answer.
            if (hasEnded(task.state)) {
                return false;
            }
            task.state = TaskState::stopped;
            task.status = loc("Stopped");
            task.help.reset();
            task.endRun(Date::now());
            return true;
        });
    });
    // Outside the lock: stopping runs the job's stop callbacks (a queued task leaves the queue).
    if (job) {
        job->request_stop();
    }
    releaseWaits(id);
}

void TaskRunner::stopAll() {
    std::vector<Uuid> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, thread] : running_) {
            ids.push_back(id);
        }
    }
    for (const auto& id : ids) {
        stop(id);
    }
}

void TaskRunner::remove(const Uuid& id) {
    bool hasJob = false;
    {
        std::lock_guard lock(mutex_);
        hasJob = running_.contains(id);
    }
    if (hasJob) {
        stop(id);
    }
    onFifo([&] {
        if (setup_.journal) {
            // A task the runner let go of is deleted by the save below all the same.
            setup_.journal->forget(id);
        }
        std::lock_guard lock(mutex_);
        tasks_.erase(id);
        found_.erase(id);
        followUps_.erase(id);
        approvedKinds_.erase(id);
        onlineTasks_.erase(id);
        stepFailed_.erase(id);
        if (!setup_.journal) {
            return;
        }
        const std::int64_t version = ++version_;
        auto table = std::make_shared<Table>(tableLocked());
        writes_->schedule(Clock::Duration::zero(), [this, weak = weak_from_this(), table, version] {
            runnerJournalWrite(weak, [&] { saveJournal(*table, version); });
        });
    });
}

std::vector<TovinTask> TaskRunner::recover() {
    if (!setup_.journal) {
        return {};
    }
    // Tasks this runner already let go of are not added again.
    const std::vector<Uuid> letGoIds = setup_.journal->storedIds();
    const std::unordered_set<Uuid> before(letGoIds.begin(), letGoIds.end());
    std::vector<TovinTask> stored = setup_.journal->recover();
    std::vector<TovinTask> added;
    onFifo([&] {
        for (auto& task : stored) {
            {
                std::lock_guard lock(mutex_);
                // The live record wins over the stored one.
                if (tasks_.contains(task.id()) || before.contains(task.id())) {
                    continue;
                }
                tasks_.insert_or_assign(task.id(), Record(task));
                markDirtyLocked();
            }
            added.push_back(task);
            updates_.publish(std::move(task));
        }
    });
    return added;
}

}  // namespace tovin
