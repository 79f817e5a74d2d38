#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TovinCore/Backend/TaskUpdates.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/AdmissionGate.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class SerialQueue;
class TaskJournal;

// The back end's one owner of tasks while the app runs: the table of task records, admission of
// at most `maxRunning` tasks at once (the rest wait first come, first served), one job per
// scheduled task, the folding of task events into the records, the update stream and the timing
// of journal writes.
//
// Threads: every public member may be called from any thread except the runner's own (the loop it
// runs must not call back into it). One mutex guards the state; it is never held across the
// journal, the loop, a wait or a call out. Every change of a record is made on one FIFO, so
// listeners receive copies in the order the records changed, and a task's events are applied in
// the order they were emitted, its final event after all the others.
//
// Jobs: each scheduled task runs on one std::jthread; `stop` is a stop request on it. Ended jobs'
// threads are joined by the next public call, and the rest when the runner is destroyed, which
// stops every job first. Journal writes wait on the injected clock: about one second after the
// first unsaved change, at once when a task ends or is removed.
//
// Ownership: made by `create` into a std::shared_ptr; the delayed journal writes hold it weakly
// and do nothing once it is gone.
class TaskRunner : public std::enable_shared_from_this<TaskRunner> {
  public:
    // Hands an event of the run to the runner; may be called from any thread while the loop runs,
    // and does nothing after the loop has returned.
    using Emit = std::function<void(TaskEvent)>;
    // Works on one request until it ends: emits what happens and returns the final event
    // (finished, failed or stopped). It should return soon after `stop` is stopped. What it throws
    // ends the task: Cancelled as stopped, any other error as failed with its message.
    using Loop = std::function<TaskEvent(const std::string& request, const Emit& emit,
                                         std::stop_token stop)>;

    // `journal` may be null (nothing survives a restart). `maxRunning` below 1 means 1. The clock
    // times the delayed journal writes and must outlive the runner.
    static std::shared_ptr<TaskRunner> create(std::shared_ptr<TaskJournal> journal,
                                              std::function<bool()> onlineAssistant, int maxRunning,
                                              Clock& clock, Loop loop);
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Copies of the records, in no particular order.
    std::vector<TovinTask> tasks() const;
    std::optional<TovinTask> task(const Uuid& id) const;
    // Places taken by tasks that run.
    std::size_t active() const;
    // Folders shared with the agent: those of the tasks started with a folder.
    std::vector<Url> sharedFolders() const;

    // A stream of every record copy published from now on.
    TaskUpdates::Stream updates() { return updates_.subscribe(); }

    // Makes the task (running, "Getting started"), publishes it and schedules its job; the loop
    // gets the request followed by a line feed and `note` when one is given. An id the table
    // already holds, or whose earlier job has not ended yet, does nothing. Returns `id`.
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder, const std::optional<std::string>& note,
               const Uuid& id);
    // Cancels the task's job (a queued task leaves the queue) and, when the record has not ended,
    // marks it stopped, "Stopped". Returns once the record is published.
    void stop(const Uuid& id);
    // `stop` for every task that has a job.
    void stopAll();
    // Stops the task when it has a job, forgets its record without publishing anything, and
    // saves the journal at once.
    void remove(const Uuid& id);
    // Loads the journal's records into the table, once at launch: a record whose id is already
    // live is skipped. Returns the records added, oldest first, each of them published.
    std::vector<TovinTask> recover();

    // The title of a new task: the request itself, or its first 6 words (split at single blanks)
    // followed by "…" when it has 7 or more.
    static std::string title(std::string_view request);

    struct CreateKey;  // makes the constructor usable only through `create`
    TaskRunner(const CreateKey&, std::shared_ptr<TaskJournal> journal,
               std::function<bool()> onlineAssistant, int maxRunning, Clock& clock, Loop loop);

  private:
    using Change = std::function<bool(TovinTask&)>;

    void job(const Uuid& id, const std::string& request, std::latch& asked, std::stop_token stop);
    void endJob(const Uuid& id);
    void reapEndedJobs();
    // Runs `change` on the FIFO and waits for it.
    void onFifo(std::function<void()> change);
    // On the FIFO: applies `change` to the record, when there is one and `change` returns true,
    // and publishes it.
    void update(const Uuid& id, bool persist, const Change& change);
    void applyEvent(const Uuid& id, const TaskEvent& event);
    void markDirtyLocked();
    void scheduleJournalWriteLocked(Clock::Duration delay);
    void writeJournal(std::uint64_t write);
    void saveJournal(const std::vector<TovinTask>& tasks, std::int64_t version);
    std::vector<TovinTask> tableLocked() const;

    const std::shared_ptr<TaskJournal> journal_;
    const std::function<bool()> onlineAssistant_;
    const std::size_t maxRunning_;
    const Loop loop_;

    mutable std::mutex mutex_;
    std::unordered_map<Uuid, TovinTask> tasks_;
    std::unordered_map<Uuid, std::jthread> running_;
    std::vector<std::jthread> ended_;  // jobs that ended, to be joined by someone else
    std::condition_variable jobEnded_;
    bool closing_ = false;
    std::unordered_map<Uuid, std::vector<TaskResult>> found_;
    std::vector<Url> sharedFolders_;
    std::int64_t version_ = 0;
    bool journalDirty_ = false;
    std::optional<DelayedExecutor::Handle> journalWrite_;
    std::uint64_t journalWriteNumber_ = 0;  // which scheduled write `journalWrite_` is

    AdmissionGate gate_;
    TaskUpdates updates_;
    std::unique_ptr<DelayedExecutor> writes_;
    std::unique_ptr<SerialQueue> fifo_;
};

}  // namespace tovin
