#include "TovinDaemon/Runner/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <latch>
#include <utility>

#include "TovinCore/Activity/ActivityLog.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Memory/EpisodeMemory.h"
#include "TovinDaemon/Recipes/RecipeBook.h"
#include "TovinDaemon/Runner/TaskRunnerInternals.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDaemon/Tasks/TrajectoryLog.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Json/Codec.h"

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

constexpr std::size_t kConversationSteps = 30;

// A folder as the agent is given it: a file URL without "." and ".." components.
Url runnerStandardFolder(const Url& folder) {
    if (!folder.isFile() || folder.filePath().empty()) {
        return folder;
    }
    return Url::fromFilePath(std::filesystem::path(folder.filePath()).lexically_normal().string());
}

// A recipe as it may be stored: its steps keep words of the pages they were taken on, which may
// show the task's sign-in values.
Recipe runnerWithoutSecrets(const Uuid& task, Recipe recipe) {
    Json record = encodeJson(recipe);
    TaskSecrets::redact(record, task);
    return decodeJson<Recipe>(record);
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
    std::optional<Table> unsaved;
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
    std::vector<TovinTask> copies;
    {
        std::lock_guard lock(mutex_);
        copies.reserve(tasks_.size());
        for (const auto& [id, record] : tasks_) {
            copies.push_back(*record);
        }
    }
    if (!setup_.journal) {
        return copies;
    }
    for (const Uuid& id : setup_.journal->storedIds()) {
        const bool held = std::any_of(copies.begin(), copies.end(),
                                      [&](const TovinTask& copy) { return copy.id() == id; });
        if (!held) {
            if (const auto stored = task(id)) {
                copies.push_back(*stored);
            }
        }
    }
    return copies;
}

std::optional<TovinTask> TaskRunner::task(const Uuid& id) const {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = tasks_.find(id); found != tasks_.end()) {
            return *found->second;
        }
    }
    if (!setup_.journal) {
        return std::nullopt;
    }
    // Outside the lock: the journal reads its row. A record held again meanwhile is the same.
    const TaskJournal::Record stored = setup_.journal->read(id);
    return stored ? std::optional(*stored) : std::nullopt;
}

std::vector<Uuid> TaskRunner::ids() const {
    std::vector<Uuid> ids;
    {
        std::lock_guard lock(mutex_);
        ids.reserve(tasks_.size());
        for (const auto& [id, record] : tasks_) {
            ids.push_back(id);
        }
    }
    if (setup_.journal) {
        const std::unordered_set<Uuid> held(ids.begin(), ids.end());
        for (const Uuid& id : setup_.journal->storedIds()) {
            if (!held.contains(id)) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

std::size_t TaskRunner::held() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool TaskRunner::othersUnfinished(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    return std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& entry) {
        return entry.first != id && !hasEnded(entry.second->state);
    });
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

TaskRunner::Table TaskRunner::tableLocked() {
    Table table;
    table.reserve(tasks_.size());
    for (auto& [id, record] : tasks_) {
        table.push_back(record.hand());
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
    // An ended task the runner let go of keeps its id too.
    if (setup_.journal && setup_.journal->stores(id)) {
        return id;
    }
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
            tasks_.insert_or_assign(id, Record(task));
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
    markRunning(id, stop);
    if (!shareAttachments(id, request, attachments, stop)) {
        return;
    }
    auto link = std::make_shared<RunLink>();
    const TaskLoop::Hooks hooks = this->hooks(id, link, stop);
    const TaskContext context = runContext(id, link, hooks);
    std::unique_ptr<TrajectoryLog> trajectory;
    const TaskEvent final = runLoop(id, request, context, hooks, link, trajectory, stop);
    closeRun(id, *link, trajectory.get(), final);
    const auto* finished = final.as<TaskEvent::Finished>();
    keepRecipe(id, request, finished);
    endJob(id);
    if (finished) {
        rememberEpisode(id, request, *finished, stop);
    }
    reportEnd(id);
}

void TaskRunner::markRunning(const Uuid& id, const std::stop_token& stop) {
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
}

void TaskRunner::showStatus(const Uuid& id, const std::string& status) {
    onFifo([&] {
        update(id, true, [&](TovinTask& task) {
            if (hasEnded(task.state)) {
                return false;
            }
            task.status = status;
            return true;
        });
    });
}

bool TaskRunner::shareAttachments(const Uuid& id, std::string& request,
                                  const std::vector<Url>& attachments, std::stop_token stop) {
    if (attachments.empty() || !setup_.uploader) {
        return true;
    }
    const auto count = static_cast<long long>(attachments.size());
    showStatus(id,
               formatText(loc(count == 1 ? "Sharing %lld item" : "Sharing %lld items"), {count}));
    try {
        const std::vector<std::string> paths = setup_.uploader(id, attachments, std::move(stop));
        request += "\nAttached (in the computer): " + runnerJoined(paths, ", ");
        return true;
    } catch (...) {
        onFifo([&] {
            applyEvent(id, TaskEvent::failed(loc("Couldn\u2019t share the attached files")));
        });
        releaseWaits(id);
        endJob(id);
        return false;
    }
}

TaskContext TaskRunner::runContext(const Uuid& id, const std::shared_ptr<RunLink>& link,
                                   const TaskLoop::Hooks& hooks) {
    const std::weak_ptr<TaskRunner> weak = weak_from_this();
    TaskContext context = TaskScope::binding(TaskContext::current(), id);
    context = Approvals::Hook::binding(context, Approvals::Ask(hooks.ask));
    context = Narration::Hook::binding(
        context, Narration::Say([emit = hooks.emit](const TaskEvent& event) { emit(event); }));
    context = TakeOver::Hook::binding(
        context, TakeOver::IsActive([this, weak, link, id](std::stop_token) {
            return link->call(false, [&] { return !weak.expired() && isTakenOver(id); });
        }));
    return Activity::Hook::binding(context, activity(id));
}

TaskEvent TaskRunner::runLoop(const Uuid& id, const std::string& request,
                              const TaskContext& context, const TaskLoop::Hooks& hooks,
                              const std::shared_ptr<RunLink>& link,
                              std::unique_ptr<TrajectoryLog>& trajectory, std::stop_token stop) {
    const std::weak_ptr<TaskRunner> weak = weak_from_this();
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
                showStatus(id, loc("Repeating what worked last time"));
            }
        }
        if (setup_.trajectoryRoot) {
            try {
                trajectory = std::make_unique<TrajectoryLog>(id, *setup_.trajectoryRoot);
            } catch (const std::exception& error) {
                Trace::event("task.trajectory.failed", Json{{"error", error.what()}});
            }
        }
        std::vector<Url> folders = runFolders(context);
        if (!setup_.makeLoop) {
            throw std::logic_error("the task runner has no loop");
        }
        std::unique_ptr<TaskLoop> loop = setup_.makeLoop(
            TaskLoop::Setup{setup_.computer, std::move(planner), setup_.guardian,
                            TaskLoop::Limits{}, setup_.checker, std::move(folders)});
        TaskContext::Scope bound(context);
        return loop->run(request, trajectory.get(), hooks, stop);
    } catch (const Cancelled&) {
        return TaskEvent::stopped();
    } catch (const std::exception& error) {
        return TaskEvent::failed(error.what());
    }
}

std::vector<Url> TaskRunner::runFolders(const TaskContext& context) {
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
    return folders;
}

void TaskRunner::closeRun(const Uuid& id, RunLink& link, TrajectoryLog* trajectory,
                          const TaskEvent& final) {
    // Nothing the run left behind lands after its final event, and the person holds no part of a
    // run that has ended: a take-over and every parked wait end with it.
    link.close();
    releaseWaits(id);
    if (trajectory) {
        try {
            trajectory->close();
        } catch (const std::exception&) {
        }
    }
    onFifo([&] { applyEvent(id, final); });
}

void TaskRunner::keepRecipe(const Uuid& id, const std::string& request,
                            const TaskEvent::Finished* finished) {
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
    if (finished && !stepFailed && !recorded.empty() && setup_.recipes) {
        try {
            setup_.recipes->save(runnerWithoutSecrets(
                id, Recipe{request, std::move(recorded), finished->summary, Date::now()}));
        } catch (const std::exception& error) {
            Trace::event("task.recipe.failed", Json{{"error", error.what()}});
        }
    }
}

void TaskRunner::rememberEpisode(const Uuid& id, const std::string& request,
                                 const TaskEvent::Finished& finished, std::stop_token stop) {
    if (!setup_.memory) {
        return;
    }
    try {
        setup_.memory->recordEpisode(id, request, finished.summary, std::move(stop));
    } catch (const std::exception& error) {
        Trace::event("task.episode.failed", Json{{"error", error.what()}});
    }
}

void TaskRunner::reportEnd(const Uuid& id) {
    if (!setup_.onEnd) {
        return;
    }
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

}  // namespace tovin
