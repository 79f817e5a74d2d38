#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TovinCore/Backend/TaskUpdates.h"
#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinDaemon/Loop/TaskLoop.h"
#include "TovinDaemon/Recipes/Recipe.h"
#include "TovinPlatform/Concurrency/AdmissionGate.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class ActivityLog;
class Computer;
class CompletionChecker;
class ApprovalGuard;
class EpisodeMemory;
class Planner;
class RecipeBook;
class SerialQueue;
class TaskContext;
class TaskJournal;
class TrajectoryLog;

// The back end's one owner of tasks while the app runs: the table of task records, admission of
// at most `maxRunning` tasks at once (the rest wait first come, first served), one job per
// scheduled task and the run of the task inside it, the folding of task events into the records,
// the update stream, the timing of journal writes, the person's answers, help and take-over, and
// the ways an ended task is run again.
//
// Threads: every public member may be called from any thread, the loop's and the hooks' included,
// except from inside `onEnd`, the uploader, the planner factory and `liveFolders` on the same
// task's behalf where they would wait for that task. One mutex guards the state; it is never held
// across the journal, the loop, a wait or a call out. Every change of a record is made on one
// FIFO, so listeners receive copies in the order the records changed, and a task's events are
// applied in the order they were emitted, its final event after all the others.
//
// Jobs: each scheduled task runs on one std::jthread; `stop` is a stop request on it, and every
// wait of the task for the person (an approval, help, a hand-back) watches that request. Ended
// jobs' threads are joined by the next public call, and the rest when the runner is destroyed,
// which stops every job first. Journal writes wait on the injected clock: about one second after
// the first unsaved change, at once when a task ends or is removed.
//
// Memory: the record of a task that has ended and has no job is let go of once the journal has
// stored it as it stands; from then on the runner keeps nothing of it but what a later run reads
// (the person's messages), and whatever asks for it (`task`, the ways of running it again) reads
// it back from the journal.
//
// Task-local values: the planner factory, `liveFolders` and the loop run with the task's
// TaskScope, Approvals, Narration, TakeOver and Activity bound; the loop carries them into the
// threads it starts (TaskContext::spawn or bind).
//
// Ownership: made by `create` into a std::shared_ptr; the delayed journal writes and the hooks
// handed to a run hold it weakly.
class TaskRunner : public std::enable_shared_from_this<TaskRunner> {
  public:
    // Makes the planner of one run from the request and a reader of the person's later messages.
    using MakePlanner = std::function<std::shared_ptr<Planner>(
        const std::string& request, std::function<std::vector<std::string>()> followUps,
        std::stop_token stop)>;
    // Shares a task's attached files with the computer; gives their paths as the computer sees
    // them. May throw.
    using Uploader = std::function<std::vector<std::string>(
        const Uuid& task, const std::vector<Url>& attachments, std::stop_token stop)>;
    // Told when a run ends: `noneLeft` is true when no other task has a job, running or queued.
    using OnEnd = std::function<void(const Uuid& task, bool noneLeft)>;

    // What the runner is built from. Empty functions and null pointers are "none".
    struct Setup {
        std::shared_ptr<Computer> computer;  // what every task acts on
        MakePlanner makePlanner;
        std::shared_ptr<const ApprovalGuard> guardian;
        std::shared_ptr<EpisodeMemory> memory;
        // Where trajectories and audit files go; none keeps neither.
        std::optional<std::filesystem::path> trajectoryRoot;
        std::shared_ptr<TaskJournal> journal;  // none: nothing survives a restart
        Uploader uploader;
        std::shared_ptr<const CompletionChecker> checker;
        std::shared_ptr<RecipeBook> recipes;
        std::vector<Url> sharedFolders;
        std::function<std::vector<Url>()> liveFolders;
        std::function<bool()> onlineAssistant;
        OnEnd onEnd;
        // Whether the person gave a standing yes for the kind.
        std::function<bool(Approval::Kind)> standing;
        int maxRunning = 3;  // below 1 means 1
        TaskLoop::Factory makeLoop;
    };

    // The clock times the delayed journal writes and must outlive the runner.
    static std::shared_ptr<TaskRunner> create(Setup setup, Clock& clock);
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Copies of the records, in no particular order: those held, and those of ended tasks read
    // back from the journal.
    std::vector<TovinTask> tasks() const;
    // The record, read back from the journal when the runner no longer holds it.
    std::optional<TovinTask> task(const Uuid& id) const;
    // The records' ids, in no particular order, without copying the records.
    std::vector<Uuid> ids() const;
    // How many records the runner holds in memory (the rest are in the journal only).
    std::size_t held() const;
    // Whether a task other than `id` has not ended.
    bool othersUnfinished(const Uuid& id) const;
    // Places taken by tasks that run.
    std::size_t active() const;
    // Folders shared with the agent: those given at construction, then those of the tasks started
    // or followed up with a folder.
    std::vector<Url> sharedFolders() const;

    // A stream of every record copy published from now on.
    TaskUpdates::Stream updates() { return updates_.subscribe(); }

    // Makes the task (running, "Getting started"), publishes it and schedules its job; the run
    // gets the request followed by a line feed and `note` when one is given. An id the table
    // already holds, or whose earlier job has not ended yet, does nothing. Returns `id`.
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder, const std::optional<std::string>& note,
               const Uuid& id);
    // Cancels the task's job (a queued task leaves the queue), ends its waits for the person and
    // its take-over and, when the record has not ended, marks it stopped, "Stopped". Returns once
    // the record is published.
    void stop(const Uuid& id);
    // `stop` for every task that has a job.
    void stopAll();
    // Stops the task when it has a job, forgets its record and what the runner keeps for it
    // without publishing anything, and saves the journal at once.
    void remove(const Uuid& id);
    // Loads the journal's records into the table, once at launch: a record whose id is already
    // live is skipped. Returns the records added, oldest first, each of them published.
    std::vector<TovinTask> recover();
    // Blocks until the task's job has ended (at once when it has none), or `stop` is requested.
    void wait(const Uuid& id, std::stop_token stop = {});

    // Running an ended task again, under the same id. Each does nothing when the task is unknown,
    // still has a job, or is not in a state it accepts; `note` goes to the run, never the record.
    // A follow-up (done, failed or stopped; words not blank) hands the run the earlier
    // conversation and the new words, and only the new attachments.
    void followUp(const Uuid& id, const std::string& text, const std::vector<Url>& attachments,
                  const std::optional<Url>& folder, const std::optional<std::string>& note);
    // The same request again (done, failed or stopped), its results emptied.
    void retry(const Uuid& id, const std::optional<std::string>& note);
    // Continues a failed or stopped task, telling the run what was already done.
    void resume(const Uuid& id, const std::optional<std::string>& note);
    // Hands the person's words to a task that has a job, without interrupting it: its planner
    // reads them through `followUps`. `answering` is the question the words answer.
    void steer(const Uuid& id, const std::string& text,
               const std::optional<std::string>& answering);
    // The person's messages to the task, oldest first, across all its runs.
    std::vector<std::string> followUps(const Uuid& id) const;

    // The person's answer to the approval `approval` the task waits for. An answer to any other
    // approval (a late or repeated one) is ignored, so it never approves what the person did not
    // see.
    void answer(const Uuid& id, const Uuid& approval, const ApprovalAnswer& answer);
    // The person's reply to the help request the task waits for.
    void resolveHelp(const Uuid& id, bool done);
    // The person takes the computer: only for a task with a job that is not taken over already.
    // Its loop pauses as its next step begins.
    void takeOver(const Uuid& id);
    // The person gives the computer back; the loop goes on.
    void handBack(const Uuid& id);
    bool isTakenOver(const Uuid& id) const;

    // The earlier conversation of a task, as a follow-up hands it to the run.
    static std::string conversation(const TovinTask& task);
    // The title of a new task: the request itself, or its first 6 words (split at single blanks)
    // followed by "…" when it has 7 or more.
    static std::string title(std::string_view request);

    struct CreateKey;  // makes the constructor usable only through `create`
    TaskRunner(const CreateKey&, Setup setup, Clock& clock);

  private:
    using Change = std::function<bool(TovinTask&)>;
    struct RunLink;
    struct ParkedApproval {
        Uuid approval;
        OneShot<ApprovalAnswer>::Resumer resume;
    };

    // A task's record. Handed to the journal it is shared, never copied, and from then on never
    // changed in place: the next change edits a copy of its own.
    class Record {
      public:
        explicit Record(TovinTask task) : task_(std::make_shared<TovinTask>(std::move(task))) {}
        // A record read back from the journal, as handed already.
        explicit Record(std::shared_ptr<const TovinTask> stored)
            : task_(std::const_pointer_cast<TovinTask>(std::move(stored))), handed_(true) {}
        const TovinTask& operator*() const { return *task_; }
        const TovinTask* operator->() const { return task_.get(); }
        // The record to change in place: a copy of its own once it was handed out.
        TovinTask& edit() {
            if (handed_) {
                task_ = std::make_shared<TovinTask>(*task_);
                handed_ = false;
            }
            return *task_;
        }
        // The record to share; it is never changed in place again.
        std::shared_ptr<const TovinTask> hand() {
            handed_ = true;
            return task_;
        }
        // Whether this is the record `task`, as it was handed.
        bool is(const std::shared_ptr<const TovinTask>& task) const {
            return handed_ && task_ == task;
        }
        std::shared_ptr<const TovinTask> peek() const { return task_; }

      private:
        std::shared_ptr<TovinTask> task_;
        bool handed_ = false;
    };
    using Table = std::vector<std::shared_ptr<const TovinTask>>;

    using Asked = std::shared_ptr<std::latch>;  // counted down once the job asked for a place
    // On the FIFO: starts the task's job. False when the runner is closing or the task has one.
    bool scheduleOnFifo(const Uuid& id, const std::string& request,
                        const std::vector<Url>& attachments, const Asked& asked);
    // Runs `schedule` on the FIFO, then waits until the job it started has asked for a place.
    void scheduleAndWait(const std::function<bool(const Asked&)>& schedule);
    void job(const Uuid& id, const std::string& request, const std::vector<Url>& attachments,
             std::latch& asked, std::stop_token stop);
    // One run of the task, in stages: marked running, its attachments shared, the loop run
    // under the run's task-local values, then the run closed, its recipe and episode kept and
    // its end reported.
    void run(const Uuid& id, std::string request, const std::vector<Url>& attachments,
             std::stop_token stop);
    // On the FIFO: the run's start time, and "Getting started" on a task that waited for a
    // place; nothing on a task that ended or was stopped meanwhile.
    void markRunning(const Uuid& id, const std::stop_token& stop);
    // On the FIFO: `status` on the task unless it has ended.
    void showStatus(const Uuid& id, const std::string& status);
    // Shares the attached files into the computer and names them at the end of `request`. False
    // when they could not be shared: the task has failed and its job has ended.
    bool shareAttachments(const Uuid& id, std::string& request, const std::vector<Url>& attachments,
                          std::stop_token stop);
    // The task-local values code deep in the run reads: the task's id, its approvals, narration,
    // take-over and activity log, each through `link` while the run is open.
    TaskContext runContext(const Uuid& id, const std::shared_ptr<RunLink>& link,
                           const TaskLoop::Hooks& hooks);
    // Makes the planner (a kept recipe's replay first when there is one), opens the trajectory
    // into `trajectory` (none when it cannot be written) and runs the loop: its final event, a
    // stop or the failure that ended it.
    TaskEvent runLoop(const Uuid& id, const std::string& request, const TaskContext& context,
                      const TaskLoop::Hooks& hooks, const std::shared_ptr<RunLink>& link,
                      std::unique_ptr<TrajectoryLog>& trajectory, std::stop_token stop);
    // The folders the run may use: those shared with every task, then the live ones not among
    // them, read under the run's values.
    std::vector<Url> runFolders(const TaskContext& context);
    // Closes the run's link, its waits and its trajectory, then applies `final` on the FIFO.
    void closeRun(const Uuid& id, RunLink& link, TrajectoryLog* trajectory, const TaskEvent& final);
    // Takes the run's records off the runner, and keeps a recipe of a finished run (`finished`
    // not null) whose recorded steps all worked, without the run's secrets.
    void keepRecipe(const Uuid& id, const std::string& request,
                    const TaskEvent::Finished* finished);
    // Writes the finished run into long-term memory, when there is one; a failure is traced.
    void rememberEpisode(const Uuid& id, const std::string& request,
                         const TaskEvent::Finished& finished, std::stop_token stop);
    // Tells the runner's owner the task's run ended, and whether none is running now.
    void reportEnd(const Uuid& id);
    TaskLoop::Hooks hooks(const Uuid& id, const std::shared_ptr<RunLink>& link,
                          std::stop_token stop);
    // Ends what the person may still hold the task in: a take-over and any parked wait.
    void releaseWaits(const Uuid& id);
    std::shared_ptr<ActivityLog> activity(const Uuid& id);
    void audit(const Uuid& id, const std::string& tool, const std::string& outcome);

    // The waits for the person: each ends when any of `stops` is requested.
    ApprovalAnswer askApproval(const Uuid& id, const Approval& approval,
                               std::initializer_list<std::stop_token> stops);
    bool askHelp(const Uuid& id, const HelpRequest& request,
                 std::initializer_list<std::stop_token> stops);
    bool waitWhileTakenOver(const Uuid& id, std::initializer_list<std::stop_token> stops);

    void endJob(const Uuid& id);
    void finishJob();
    void reapEndedJobs();
    // Runs `change` on the FIFO and waits for it.
    void onFifo(std::function<void()> change);
    // On the FIFO: applies `change` to the record, when there is one and `change` returns true,
    // and publishes it.
    void update(const Uuid& id, bool persist, const Change& change);
    void applyEvent(const Uuid& id, const TaskEvent& event);
    void addSharedFolderLocked(const Url& folder);
    void markDirtyLocked();
    void scheduleJournalWriteLocked(Clock::Duration delay);
    void writeJournal(std::uint64_t write);
    void saveJournal(const Table& tasks, std::int64_t version);
    // The records as they stand, for the journal.
    Table tableLocked();
    // Lets go of the records of ended tasks without a job that the journal holds as they stand.
    void releaseEnded();
    // While it lives, the record of an ended task is held for a call that runs the task again:
    // read back from the journal when it was let go of, and kept from `releaseEnded` until the
    // call has scheduled its run (or found it can't), so that a save ending meanwhile can't let
    // go of it between the two. At its end, ended records the journal holds as they stand are
    // let go of.
    class HeldAgain {
      public:
        HeldAgain(TaskRunner& runner, const Uuid& id);
        ~HeldAgain();
        HeldAgain(const HeldAgain&) = delete;
        HeldAgain& operator=(const HeldAgain&) = delete;

      private:
        TaskRunner& runner_;
        const Uuid id_;
    };

    const Setup setup_;
    const std::size_t maxRunning_;

    mutable std::mutex mutex_;
    std::unordered_map<Uuid, Record> tasks_;
    std::unordered_map<Uuid, std::jthread> running_;
    // Jobs whose task has left `running_` but whose thread still finishes the run's end.
    std::vector<std::pair<Uuid, std::jthread>> finishing_;
    std::vector<std::jthread> ended_;  // jobs that ended, to be joined by someone else
    std::condition_variable_any jobEnded_;
    bool closing_ = false;
    std::unordered_map<Uuid, std::vector<TaskResult>> found_;
    std::vector<Url> sharedFolders_;
    std::unordered_map<Uuid, std::vector<std::string>> followUps_;
    std::unordered_map<Uuid, std::vector<RecipeStep>> recorded_;
    std::unordered_set<Uuid> stepFailed_;
    std::unordered_map<Uuid, std::shared_ptr<ActivityLog>> activityLogs_;
    std::unordered_map<Uuid, std::set<Approval::Kind>> approvedKinds_;
    std::unordered_set<Uuid> onlineTasks_;
    std::unordered_set<Uuid> takenOver_;
    // Tasks being run again, by how many calls (HeldAgain): their records stay held.
    std::unordered_map<Uuid, int> heldAgain_;
    std::unordered_map<Uuid, ParkedApproval> approvals_;
    std::unordered_map<Uuid, OneShot<bool>::Resumer> helps_;
    std::unordered_map<Uuid, OneShot<void>::Resumer> handBacks_;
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
