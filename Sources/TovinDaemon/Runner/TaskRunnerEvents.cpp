#include "TovinDaemon/Runner/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Runner/TaskFolding.h"
#include "TovinDaemon/Runner/TaskRunnerInternals.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"

namespace tovin {

namespace {

constexpr auto kJournalDelay = std::chrono::seconds(1);

}  // namespace

// ---- Events and publishing ---------------------------------------------------------------------

void TaskRunner::onFifo(std::function<void()> change) {
    fifo_->submit(std::move(change)).get();
}

void TaskRunner::update(const Uuid& id, bool persist, const Change& change) {
    std::optional<TovinTask> copy;
    {
        std::lock_guard lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end() || !change(found->second.edit())) {
            return;
        }
        copy = *found->second;
        if (persist) {
            markDirtyLocked();
        }
    }
    updates_.publish(std::move(*copy));
}

void TaskRunner::applyEvent(const Uuid& id, const TaskEvent& event) {
    const bool ends = event.isFinal();
    const bool online =
        (ends && event.as<TaskEvent::Stopped>() == nullptr && setup_.onlineAssistant)
            ? setup_.onlineAssistant()
            : false;
    update(id, !event.isTransient(), [&](TovinTask& task) {
        if (ends && !hasEnded(task.state)) {
            onlineTasks_.erase(id);  // a go-online grant lasts for one run
        }
        std::optional<std::vector<TaskResult>> found;
        if (auto it = found_.find(id); it != found_.end()) {
            found = std::move(it->second);
            found_.erase(it);
        }
        TaskFolding::apply(task, found, event, Date::now(), online);
        if (found) {
            found_.insert_or_assign(id, std::move(*found));
        }
        return true;  // published even when nothing changed
    });
    if (ends) {
        std::lock_guard lock(mutex_);
        if (setup_.journal) {
            if (journalWrite_) {
                journalWrite_->cancel();
            }
            scheduleJournalWriteLocked(Clock::Duration::zero());
        }
    }
}

void TaskRunner::markDirtyLocked() {
    if (!setup_.journal) {
        return;
    }
    journalDirty_ = true;
    if (!journalWrite_) {
        scheduleJournalWriteLocked(kJournalDelay);
    }
}

void TaskRunner::scheduleJournalWriteLocked(Clock::Duration delay) {
    if (closing_) {
        return;  // the executor is going away
    }
    const std::uint64_t number = ++journalWriteNumber_;
    journalWrite_ = writes_->schedule(delay, [this, weak = weak_from_this(), number] {
        runnerJournalWrite(weak, [&] { writeJournal(number); });
    });
}

void TaskRunner::writeJournal(std::uint64_t write) {
    Table table;
    std::int64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        if (write == journalWriteNumber_) {
            journalWrite_.reset();
        }
        if (!journalDirty_ || !setup_.journal) {
            return;
        }
        journalDirty_ = false;
        version = ++version_;
        table = tableLocked();
    }
    saveJournal(table, version);
}

void TaskRunner::saveJournal(const Table& tasks, std::int64_t version) {
    try {
        setup_.journal->save(tasks, version);
        releaseEnded();
    } catch (const std::exception& error) {
        // Kept dirty, so the table is written again: otherwise a task that ended last would come
        // back "Interrupted" after the next launch.
        Trace::event("task.journal.failed", Json{{"error", error.what()}});
        std::lock_guard lock(mutex_);
        journalDirty_ = true;
        if (!journalWrite_) {
            scheduleJournalWriteLocked(kJournalDelay);
        }
    }
}

void TaskRunner::releaseEnded() {
    if (!setup_.journal) {
        return;
    }
    const auto jobless = [&](const Uuid& id) {
        return !running_.contains(id) &&
               std::none_of(finishing_.begin(), finishing_.end(),
                            [&](const auto& job) { return job.first == id; }) &&
               !takenOver_.contains(id) && !approvals_.contains(id) && !helps_.contains(id) &&
               !handBacks_.contains(id) && !heldAgain_.contains(id);
    };
    Table ended;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, record] : tasks_) {
            if (hasEnded(record->state) && jobless(id)) {
                ended.push_back(record.peek());
            }
        }
    }
    for (const auto& record : ended) {
        // The journal lets go only of the very record it stored; the runner then only while that
        // is still its record and nothing has started the task again.
        if (!setup_.journal->release(record)) {
            continue;
        }
        std::lock_guard lock(mutex_);
        const auto found = tasks_.find(record->id());
        if (found != tasks_.end() && found->second.is(record) && jobless(record->id())) {
            tasks_.erase(found);
        }
    }
}

TaskRunner::HeldAgain::HeldAgain(TaskRunner& runner, const Uuid& id) : runner_(runner), id_(id) {
    {
        std::lock_guard lock(runner_.mutex_);
        ++runner_.heldAgain_[id_];
        if (runner_.tasks_.contains(id_) || !runner_.setup_.journal) {
            return;
        }
    }
    // Held again by the journal too, so that a run refused leaves a record it can let go of.
    TaskJournal::Record stored = runner_.setup_.journal->read(id_, true);
    if (stored) {
        std::lock_guard lock(runner_.mutex_);
        runner_.tasks_.try_emplace(id_, Record(std::move(stored)));
    }
}

TaskRunner::HeldAgain::~HeldAgain() {
    {
        std::lock_guard lock(runner_.mutex_);
        const auto found = runner_.heldAgain_.find(id_);
        if (found == runner_.heldAgain_.end() || --found->second > 0) {
            return;
        }
        runner_.heldAgain_.erase(found);
    }
    // A run that ended (or was refused) while it was held, and whose save has come already, is
    // let go of now: no later save may come to do it.
    runner_.releaseEnded();
}

}  // namespace tovin
