#include "TovinDaemon/Runner/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <latch>
#include <type_traits>
#include <utility>

#include "TovinCore/Activity/ActivityLog.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Memory/EpisodeMemory.h"
#include "TovinDaemon/Recipes/RecipeBook.h"
#include "TovinDaemon/Runner/TaskFolding.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDaemon/Tasks/TrajectoryLog.h"
#include "TovinPlatform/Concurrency/BrokenPromise.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

struct TaskRunner::CreateKey {};

// Ties the hooks handed to one run to that run: open while it runs, then every hook answers its
// fallback. Closing waits for the hooks that are still inside the runner, and first ends the
// waits they may be parked in, so no thread the loop left behind can hold the run's end up.
struct TaskRunner::RunLink {
    std::mutex mutex;
    std::condition_variable settled;
    bool open = true;
    int inFlight = 0;
    std::stop_source ended;

    template <class R, class F>
    R call(R fallback, F&& work) {
        if (!enter()) {
            return fallback;
        }
        Leave leave{*this};
        return work();
    }
    template <class F>
    void perform(F&& work) {
        if (!enter()) {
            return;
        }
        Leave leave{*this};
        work();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            open = false;
        }
        ended.request_stop();
        std::unique_lock lock(mutex);
        settled.wait(lock, [&] { return inFlight == 0; });
    }

  private:
    struct Leave {
        RunLink& link;
        ~Leave() {
            std::lock_guard lock(link.mutex);
            --link.inFlight;
            link.settled.notify_all();
        }
    };
    bool enter() {
        std::lock_guard lock(mutex);
        if (!open) {
            return false;
        }
        ++inFlight;
        return true;
    }
};

namespace {

constexpr auto kJournalDelay = std::chrono::seconds(1);
constexpr std::size_t kResumeSteps = 15;
constexpr std::size_t kConversationSteps = 30;

// A folder as the agent is given it: a file URL without "." and ".." components.
Url runnerStandardFolder(const Url& folder) {
    if (!folder.isFile() || folder.filePath().empty()) {
        return folder;
    }
    return Url::fromFilePath(std::filesystem::path(folder.filePath()).lexically_normal().string());
}

// Runs a delayed journal write unless the runner's owner has let go of it. The write never holds
// the runner: a destructor that runs meanwhile waits for the write before it ends the executor,
// so the runner stays whole until then, and it never ends on the executor's own thread.
template <class Write>
void runnerJournalWrite(const std::weak_ptr<TaskRunner>& weak, const Write& write) {
    if (!weak.expired()) {
        write();
    }
}

TaskStep runnerStep(std::string text, TaskStep::Sender sender,
                    std::optional<std::string> question = std::nullopt) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = Date::now();
    step.sender = sender;
    step.question = std::move(question);
    return step;
}

std::string runnerJoined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += pieces[i];
    }
    return joined;
}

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

std::shared_ptr<TaskRunner> TaskRunner::create(Setup setup, Clock& clock) {
    return std::make_shared<TaskRunner>(CreateKey{}, std::move(setup), clock);
}

TaskRunner::TaskRunner(const CreateKey&, Setup setup, Clock& clock)
    : setup_(std::move(setup)),
      // Clamped before the conversion: a negative limit would become a huge one.
      maxRunning_(static_cast<std::size_t>(std::max(setup_.maxRunning, 1))),
      gate_(maxRunning_),
      writes_(std::make_unique<DelayedExecutor>(clock)),
      fifo_(std::make_unique<SerialQueue>()) {
    for (const Url& folder : setup_.sharedFolders) {
        addSharedFolderLocked(folder);
    }
}

TaskRunner::~TaskRunner() {
    std::vector<std::stop_source> stops;
    // A change still waiting for its delayed write is written now, as it stands, so that a task
    // started or ended just before the quit is not lost: an unfinished one comes back at the next
    // launch as interrupted. The stops below are not written, for the same reason.
    std::optional<std::vector<TovinTask>> unsaved;
    std::int64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        if (setup_.journal && journalDirty_) {
            journalDirty_ = false;
            version = ++version_;
            unsaved = tableLocked();
        }
        for (auto& [id, thread] : running_) {
            stops.push_back(thread.get_stop_source());
        }
        for (auto& [id, thread] : finishing_) {
            stops.push_back(thread.get_stop_source());
        }
    }
    if (unsaved) {
        saveJournal(*unsaved, version);
    }
    for (auto& stop : stops) {
        stop.request_stop();
    }
    // Every job ends by moving its thread to `ended_`; join them as they come.
    std::unique_lock lock(mutex_);
    while (!running_.empty() || !finishing_.empty() || !ended_.empty()) {
        if (ended_.empty()) {
            jobEnded_.wait(lock);
            continue;
        }
        auto ended = std::move(ended_);
        ended_.clear();
        lock.unlock();
        ended.clear();
        lock.lock();
    }
    lock.unlock();

    // What the jobs emitted last is applied; then a write that runs is waited for, and the
    // pending ones are dropped.
    fifo_.reset();
    writes_.reset();
}

std::string TaskRunner::title(std::string_view request) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= request.size()) {
        const std::size_t end = std::min(request.find(' ', start), request.size());
        if (end > start) {
            words.push_back(request.substr(start, end - start));
        }
        start = end + 1;
    }
    if (words.size() < 7) {
        return std::string(request);
    }
    std::string title;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            title += ' ';
        }
        title += words[i];
    }
    return title + "\u2026";
}

std::string TaskRunner::conversation(const TovinTask& task) {
    std::vector<std::string> lines{"Earlier in this conversation:",
                                   "- The person asked: " + task.request};
    const std::size_t first =
        task.steps.size() > kConversationSteps ? task.steps.size() - kConversationSteps : 0;
    for (std::size_t i = first; i < task.steps.size(); ++i) {
        const TaskStep& step = task.steps[i];
        if (step.sender == TaskStep::Sender::person) {
            lines.push_back("- The person said: " + step.text);
        } else if (step.sender == TaskStep::Sender::message) {
            lines.push_back("- You said: " + step.text);
        }
    }
    lines.push_back("- Your last answer: " + task.status);
    if (!task.results.empty()) {
        std::vector<std::string> titles;
        for (const TaskResult& result : task.results) {
            titles.push_back(result.title);
        }
        lines.push_back("- Results: " + runnerJoined(titles, ", "));
    }
    return runnerJoined(lines, "\n");
}

std::vector<TovinTask> TaskRunner::tasks() const {
    std::lock_guard lock(mutex_);
    return tableLocked();
}

std::optional<TovinTask> TaskRunner::task(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    const auto found = tasks_.find(id);
    return found == tasks_.end() ? std::nullopt : std::optional(found->second);
}

std::size_t TaskRunner::active() const {
    return gate_.active();
}

std::vector<Url> TaskRunner::sharedFolders() const {
    std::lock_guard lock(mutex_);
    return sharedFolders_;
}

std::vector<std::string> TaskRunner::followUps(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    const auto found = followUps_.find(id);
    return found == followUps_.end() ? std::vector<std::string>{} : found->second;
}

bool TaskRunner::isTakenOver(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    return takenOver_.contains(id);
}

std::vector<TovinTask> TaskRunner::tableLocked() const {
    std::vector<TovinTask> table;
    table.reserve(tasks_.size());
    for (const auto& [id, task] : tasks_) {
        table.push_back(task);
    }
    return table;
}

void TaskRunner::addSharedFolderLocked(const Url& folder) {
    const Url shared = runnerStandardFolder(folder);
    if (std::find(sharedFolders_.begin(), sharedFolders_.end(), shared) == sharedFolders_.end()) {
        sharedFolders_.push_back(shared);
    }
}

// ---- Lifecycle --------------------------------------------------------------------------------

Uuid TaskRunner::start(const std::string& request, const std::vector<Url>& attachments,
                       const std::optional<Url>& folder, const std::optional<std::string>& note,
                       const Uuid& id) {
    const std::string handed = note ? request + "\n" + *note : request;
    scheduleAndWait([&](const Asked& asked) {
        std::optional<TovinTask> made;
        {
            std::lock_guard lock(mutex_);
            // A repeated id (a double submit) must not replace a live record or the handle of a
            // job that still runs.
            if (closing_ || tasks_.contains(id) || running_.contains(id)) {
                return false;
            }
            TovinTask task(id, request, title(request), TaskState::running, loc("Getting started"),
                           {}, std::nullopt, {}, Date::now(), std::nullopt);
            task.attachments = attachments;
            task.folder = folder;
            if (folder) {
                addSharedFolderLocked(*folder);
            }
            tasks_.insert_or_assign(id, task);
            markDirtyLocked();
            made = std::move(task);
        }
        updates_.publish(std::move(*made));
        // The job starts once its task is out, so whatever it publishes comes after.
        return scheduleOnFifo(id, handed, attachments, asked);
    });
    return id;
}

void TaskRunner::scheduleAndWait(const std::function<bool(const Asked&)>& schedule) {
    reapEndedJobs();
    // Places go first come, first served: the next call waits until this job has asked for one.
    auto asked = std::make_shared<std::latch>(1);
    bool scheduled = false;
    onFifo([&] { scheduled = schedule(asked); });
    if (scheduled) {
        asked->wait();
    }
}

bool TaskRunner::scheduleOnFifo(const Uuid& id, const std::string& request,
                                const std::vector<Url>& attachments, const Asked& asked) {
    std::lock_guard lock(mutex_);
    if (closing_ || running_.contains(id)) {
        return false;
    }
    running_.emplace(id,
                     std::jthread([this, id, request, attachments, asked](std::stop_token stop) {
                         job(id, request, attachments, *asked, std::move(stop));
                     }));
    return true;
}

void TaskRunner::job(const Uuid& id, const std::string& request,
                     const std::vector<Url>& attachments, std::latch& asked, std::stop_token stop) {
    bool hasAsked = false;
    const auto askedForPlace = [&] {
        if (!std::exchange(hasAsked, true)) {
            asked.count_down();
        }
    };
    AdmissionGate::Slot place;
    try {
        place = gate_.acquire(stop, [&](AdmissionGate::Queued) {
            // The waiting status is out before the start returns, so nothing the caller does
            // next (a take-over, a stop) can be overwritten by it.
            onFifo([&] {
                update(id, true, [&](TovinTask& task) {
                    if (stop.stop_requested() || hasEnded(task.state)) {
                        return false;  // a stop overtook the queueing: it stays stopped
                    }
                    task.state = TaskState::waiting;
                    task.status = formatText(loc("Waiting: %lld tasks are running"),
                                             {static_cast<long long>(maxRunning_)});
                    return true;
                });
            });
            askedForPlace();
        });
    } catch (const Cancelled&) {
        askedForPlace();
        endJob(id);
        finishJob();
        return;
    }
    askedForPlace();
    if (!stop.stop_requested()) {
        run(id, request, attachments, stop);
    }
    endJob(id);
    place.release();
    finishJob();
}

void TaskRunner::run(const Uuid& id, std::string request, const std::vector<Url>& attachments,
                     std::stop_token stop) {
    onFifo([&] {
        update(id, true, [&](TovinTask& task) {
            if (stop.stop_requested() || hasEnded(task.state)) {
                return false;
            }
            task.runStarted = Date::now();
            if (task.state == TaskState::waiting) {
                task.state = TaskState::running;
                task.status = loc("Getting started");
            }
            return true;
        });
    });
    const auto showStatus = [&](const std::string& status) {
        onFifo([&] {
            update(id, true, [&](TovinTask& task) {
                if (hasEnded(task.state)) {
                    return false;
                }
                task.status = status;
                return true;
            });
        });
    };

    if (!attachments.empty() && setup_.uploader) {
        const auto count = static_cast<long long>(attachments.size());
        showStatus(
            formatText(loc(count == 1 ? "Sharing %lld item" : "Sharing %lld items"), {count}));
        try {
            const std::vector<std::string> paths = setup_.uploader(id, attachments, stop);
            request += "\nAttached (in the computer): " + runnerJoined(paths, ", ");
        } catch (...) {
            onFifo([&] {
                applyEvent(id, TaskEvent::failed(loc("Couldn\u2019t share the attached files")));
            });
            releaseWaits(id);
            endJob(id);
            return;
        }
    }

    auto link = std::make_shared<RunLink>();
    const TaskLoop::Hooks hooks = this->hooks(id, link, stop);
    const std::weak_ptr<TaskRunner> weak = weak_from_this();
    TaskContext context = TaskScope::binding(TaskContext::current(), id);
    context = Approvals::Hook::binding(context, Approvals::Ask(hooks.ask));
    context = Narration::Hook::binding(
        context, Narration::Say([emit = hooks.emit](const TaskEvent& event) { emit(event); }));
    context = TakeOver::Hook::binding(
        context, TakeOver::IsActive([this, weak, link, id](std::stop_token) {
            return link->call(false, [&] { return !weak.expired() && isTakenOver(id); });
        }));
    context = Activity::Hook::binding(context, activity(id));

    std::unique_ptr<TrajectoryLog> trajectory;
    std::optional<TaskEvent> final;
    try {
        std::shared_ptr<Planner> planner;
        if (setup_.makePlanner) {
            TaskContext::Scope bound(context);
            planner = setup_.makePlanner(
                request,
                [this, weak, link, id] {
                    return link->call(std::vector<std::string>{}, [&] {
                        return weak.expired() ? std::vector<std::string>{} : followUps(id);
                    });
                },
                stop);
        }
        if (setup_.recipes) {
            if (std::optional<Recipe> recipe = setup_.recipes->recipe(request)) {
                planner = setup_.recipes->replay(std::move(*recipe), std::move(planner));
                showStatus(loc("Repeating what worked last time"));
            }
        }
        if (setup_.trajectoryRoot) {
            try {
                trajectory = std::make_unique<TrajectoryLog>(id, *setup_.trajectoryRoot);
            } catch (const std::exception& error) {
                Trace::event("task.trajectory.failed", Json{{"error", error.what()}});
            }
        }
        std::vector<Url> folders = sharedFolders();
        if (setup_.liveFolders) {
            std::vector<Url> live;
            {
                TaskContext::Scope bound(context);
                live = setup_.liveFolders();
            }
            for (Url& folder : live) {
                if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                    folders.push_back(std::move(folder));
                }
            }
        }
        if (!setup_.makeLoop) {
            throw std::logic_error("the task runner has no loop");
        }
        std::unique_ptr<TaskLoop> loop = setup_.makeLoop(
            TaskLoop::Setup{setup_.computer, std::move(planner), setup_.guardian,
                            TaskLoop::Limits{}, setup_.checker, std::move(folders)});
        TaskContext::Scope bound(context);
        final = loop->run(request, trajectory.get(), hooks, stop);
    } catch (const Cancelled&) {
        final = TaskEvent::stopped();
    } catch (const std::exception& error) {
        final = TaskEvent::failed(error.what());
    }

    // Nothing the run left behind lands after its final event, and the person holds no part of a
    // run that has ended: a take-over and every parked wait end with it.
    link->close();
    releaseWaits(id);
    if (trajectory) {
        try {
            trajectory->close();
        } catch (const std::exception&) {
        }
    }
    onFifo([&] { applyEvent(id, *final); });

    bool stepFailed = false;
    std::vector<RecipeStep> recorded;
    {
        std::lock_guard lock(mutex_);
        stepFailed = stepFailed_.erase(id) > 0;
        if (const auto found = recorded_.find(id); found != recorded_.end()) {
            recorded = std::move(found->second);
            recorded_.erase(found);
        }
        activityLogs_.erase(id);
    }
    const auto* finished = final->as<TaskEvent::Finished>();
    if (finished && !stepFailed && !recorded.empty() && setup_.recipes) {
        try {
            setup_.recipes->save(
                Recipe{request, std::move(recorded), finished->summary, Date::now()});
        } catch (const std::exception& error) {
            Trace::event("task.recipe.failed", Json{{"error", error.what()}});
        }
    }
    endJob(id);
    if (finished && setup_.memory) {
        try {
            setup_.memory->recordEpisode(id, request, finished->summary, stop);
        } catch (const std::exception& error) {
            Trace::event("task.episode.failed", Json{{"error", error.what()}});
        }
    }
    if (setup_.onEnd) {
        bool noneLeft = false;
        {
            std::lock_guard lock(mutex_);
            noneLeft = running_.empty();
        }
        try {
            setup_.onEnd(id, noneLeft);
        } catch (const std::exception& error) {
            Trace::event("task.end.failed", Json{{"error", error.what()}});
        }
    }
}

TaskLoop::Hooks TaskRunner::hooks(const Uuid& id, const std::shared_ptr<RunLink>& link,
                                  std::stop_token job) {
    // Each hook holds the runner weakly and only while the run is open: the runner waits for its
    // jobs before it goes, so `this` is whole whenever the link lets a call through.
    const std::weak_ptr<TaskRunner> weak = weak_from_this();
    const std::stop_token ended = link->ended.get_token();
    TaskLoop::Hooks hooks;
    hooks.ask = [this, weak, link, id, job, ended](const Approval& approval,
                                                   std::stop_token caller) {
        return link->call(ApprovalAnswer::stopped(), [&] {
            return weak.expired() ? ApprovalAnswer::stopped()
                                  : askApproval(id, approval, {job, caller, ended});
        });
    };
    hooks.help = [this, weak, link, id, job, ended](const HelpRequest& request,
                                                    std::stop_token caller) {
        return link->call(false, [&] {
            return !weak.expired() && askHelp(id, request, {job, caller, ended});
        });
    };
    hooks.emit = [this, weak, link, id](TaskEvent event) {
        link->perform([&] {
            if (!weak.expired()) {
                fifo_->submit([this, id, event = std::move(event)] { applyEvent(id, event); });
            }
        });
    };
    hooks.checkpoint = [this, weak, link, id, job, ended](std::stop_token caller) {
        return link->call(false, [&] {
            return !weak.expired() && waitWhileTakenOver(id, {job, caller, ended});
        });
    };
    hooks.record = [this, weak, link, id](const RecipeStep& step) {
        link->perform([&] {
            if (!weak.expired()) {
                std::lock_guard lock(mutex_);
                recorded_[id].push_back(step);
            }
        });
    };
    hooks.failedStep = [this, weak, link, id] {
        link->perform([&] {
            if (!weak.expired()) {
                std::lock_guard lock(mutex_);
                stepFailed_.insert(id);
            }
        });
    };
    hooks.approved = [this, weak, link, id] {
        return link->call(std::set<Approval::Kind>{}, [&] {
            if (weak.expired()) {
                return std::set<Approval::Kind>{};
            }
            std::lock_guard lock(mutex_);
            const auto found = approvedKinds_.find(id);
            return found == approvedKinds_.end() ? std::set<Approval::Kind>{} : found->second;
        });
    };
    return hooks;
}

std::shared_ptr<ActivityLog> TaskRunner::activity(const Uuid& id) {
    std::lock_guard lock(mutex_);
    if (const auto found = activityLogs_.find(id); found != activityLogs_.end()) {
        return found->second;
    }
    if (!setup_.trajectoryRoot) {
        return nullptr;
    }
    auto log = std::make_shared<ActivityLog>(id, *setup_.trajectoryRoot);
    activityLogs_.emplace(id, log);
    return log;
}

void TaskRunner::audit(const Uuid& id, const std::string& tool, const std::string& outcome) {
    // Written outside the runner's lock: the log guards its own file.
    if (const std::shared_ptr<ActivityLog> log = activity(id)) {
        log->add(ActivityEntry{Date::now(), ActivityEntry::Actor::person, tool, std::nullopt,
                               outcome, std::nullopt});
    }
}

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
            if (record == tasks_.end() || hasEnded(record->second.state)) {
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
            TovinTask& task = record->second;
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
                approvedKinds_[id].insert(approval.kind);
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
            if (record == tasks_.end() || hasEnded(record->second.state)) {
                immediate = true;
                return;
            }
            if (const auto earlier = helps_.find(id); earlier != helps_.end()) {
                replaced = std::move(earlier->second);
            }
            helps_.insert_or_assign(id, resumer);
            record->second.state = TaskState::needsYou;
            record->second.help = request;
            markDirtyLocked();
            copy = record->second;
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
        auto table = std::make_shared<std::vector<TovinTask>>(tableLocked());
        writes_->schedule(Clock::Duration::zero(), [this, weak = weak_from_this(), table, version] {
            runnerJournalWrite(weak, [&] { saveJournal(*table, version); });
        });
    });
}

std::vector<TovinTask> TaskRunner::recover() {
    if (!setup_.journal) {
        return {};
    }
    std::vector<TovinTask> stored = setup_.journal->recover();
    std::vector<TovinTask> added;
    onFifo([&] {
        for (auto& task : stored) {
            {
                std::lock_guard lock(mutex_);
                // The live record wins over the stored one.
                if (tasks_.contains(task.id())) {
                    continue;
                }
                tasks_.insert_or_assign(task.id(), task);
                markDirtyLocked();
            }
            added.push_back(task);
            updates_.publish(std::move(task));
        }
    });
    return added;
}

// ---- Running an ended task again ---------------------------------------------------------------

void TaskRunner::followUp(const Uuid& id, const std::string& text,
                          const std::vector<Url>& attachments, const std::optional<Url>& folder,
                          const std::optional<std::string>& note) {
    const std::string words = text::trimWhitespaceAndNewlines(text);
    if (words.empty()) {
        return;
    }
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                !hasEnded(record->second.state)) {
                return false;
            }
            TovinTask& task = record->second;
            handed = conversation(task) + "\nNow the person says: " + words;
            if (note) {
                handed += "\n" + *note;
            }
            if (folder) {
                addSharedFolderLocked(*folder);
            }
            if (task.state == TaskState::done) {
                task.steps.push_back(runnerStep(task.status, TaskStep::Sender::message));
            }
            task.steps.push_back(runnerStep(words, TaskStep::Sender::person));
            task.attachments.insert(task.attachments.end(), attachments.begin(), attachments.end());
            if (folder) {
                task.folder = folder;
            }
            task.state = TaskState::running;
            task.status = loc("Getting started");
            task.help.reset();
            markDirtyLocked();
            copy = task;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::retry(const Uuid& id, const std::optional<std::string>& note) {
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::vector<Url> attachments;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                !hasEnded(record->second.state)) {
                return false;
            }
            TovinTask& task = record->second;
            const std::string tryingAgain = loc("Trying again");
            if (task.state == TaskState::done) {
                task.steps.push_back(runnerStep(task.status, TaskStep::Sender::message));
            }
            if (task.steps.empty() || task.steps.back().text != tryingAgain) {
                TaskStep step = runnerStep(tryingAgain, TaskStep::Sender::assistant);
                step.icon = "arrow.clockwise";
                task.steps.push_back(std::move(step));
            }
            task.state = TaskState::running;
            task.status = loc("Getting started");
            task.help.reset();
            task.results.clear();
            markDirtyLocked();
            copy = task;
            handed = note ? task.request + "\n" + *note : task.request;
            attachments = task.attachments;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::resume(const Uuid& id, const std::optional<std::string>& note) {
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::vector<Url> attachments;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                (record->second.state != TaskState::failed &&
                 record->second.state != TaskState::stopped)) {
                return false;
            }
            TovinTask& task = record->second;
            std::vector<std::string> done;
            for (const TaskStep& step : task.steps) {
                if (step.sender == TaskStep::Sender::assistant &&
                    step.status == TaskStep::Status::done) {
                    done.push_back(step.text);
                }
            }
            if (done.size() > kResumeSteps) {
                done.erase(done.begin(), done.end() - kResumeSteps);
            }
            std::vector<std::string> extra;
            if (note) {
                extra.push_back(*note);
            }
            if (!done.empty()) {
                extra.push_back(
                    "This task was interrupted. Already done: " + runnerJoined(done, "; ") +
                    ". Look at what is there before redoing anything.");
            }
            handed = extra.empty() ? task.request : task.request + "\n" + runnerJoined(extra, "\n");
            task.state = TaskState::running;
            task.status = loc("Picking up where it stopped");
            markDirtyLocked();
            copy = task;
            attachments = task.attachments;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::steer(const Uuid& id, const std::string& text,
                       const std::optional<std::string>& answering) {
    const std::string words = text::trimWhitespaceAndNewlines(text);
    if (words.empty()) {
        return;
    }
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (!running_.contains(id)) {
                return;
            }
            followUps_[id].push_back(answering ? "Answer to your question \u201c" + *answering +
                                                     "\u201d: " + words
                                               : words);
        }
        update(id, true, [&](TovinTask& task) {
            task.steps.push_back(runnerStep(words, TaskStep::Sender::person, answering));
            return true;
        });
    });
}

// ---- Events and publishing ---------------------------------------------------------------------

void TaskRunner::onFifo(std::function<void()> change) {
    fifo_->submit(std::move(change)).get();
}

void TaskRunner::update(const Uuid& id, bool persist, const Change& change) {
    std::optional<TovinTask> copy;
    {
        std::lock_guard lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end() || !change(found->second)) {
            return;
        }
        copy = found->second;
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
    std::vector<TovinTask> table;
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

void TaskRunner::saveJournal(const std::vector<TovinTask>& tasks, std::int64_t version) {
    try {
        setup_.journal->save(tasks, version);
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

}  // namespace tovin
