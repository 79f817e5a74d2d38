#include "TovinDaemon/Runner/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <latch>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Runner/TaskFolding.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"

namespace tovin {

struct TaskRunner::CreateKey {};

namespace {

constexpr auto kJournalDelay = std::chrono::seconds(1);

bool runnerHasEnded(TaskState state) {
    return state == TaskState::done || state == TaskState::failed || state == TaskState::stopped;
}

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

// Lets a loop's emit hook through only while the loop runs.
struct RunnerEmitGate {
    std::mutex mutex;
    bool open = true;
};

}  // namespace

std::shared_ptr<TaskRunner> TaskRunner::create(std::shared_ptr<TaskJournal> journal,
                                               std::function<bool()> onlineAssistant,
                                               int maxRunning, Clock& clock, Loop loop) {
    return std::make_shared<TaskRunner>(CreateKey{}, std::move(journal), std::move(onlineAssistant),
                                        maxRunning, clock, std::move(loop));
}

TaskRunner::TaskRunner(const CreateKey&, std::shared_ptr<TaskJournal> journal,
                       std::function<bool()> onlineAssistant, int maxRunning, Clock& clock,
                       Loop loop)
    : journal_(std::move(journal)),
      onlineAssistant_(std::move(onlineAssistant)),
      // Clamped before the conversion: a negative limit would become a huge one.
      maxRunning_(static_cast<std::size_t>(std::max(maxRunning, 1))),
      loop_(std::move(loop)),
      gate_(maxRunning_),
      writes_(std::make_unique<DelayedExecutor>(clock)),
      fifo_(std::make_unique<SerialQueue>()) {}

TaskRunner::~TaskRunner() {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (auto& [id, thread] : running_) {
            stops.push_back(thread.get_stop_source());
        }
    }
    for (auto& stop : stops) {
        stop.request_stop();
    }
    // Every job ends by moving its thread to `ended_`; join them as they come.
    std::unique_lock lock(mutex_);
    while (!running_.empty() || !ended_.empty()) {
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

std::vector<TovinTask> TaskRunner::tableLocked() const {
    std::vector<TovinTask> table;
    table.reserve(tasks_.size());
    for (const auto& [id, task] : tasks_) {
        table.push_back(task);
    }
    return table;
}

// ---- Lifecycle --------------------------------------------------------------------------------

Uuid TaskRunner::start(const std::string& request, const std::vector<Url>& attachments,
                       const std::optional<Url>& folder, const std::optional<std::string>& note,
                       const Uuid& id) {
    reapEndedJobs();
    const std::string handed = note ? request + "\n" + *note : request;
    // Places go first come, first served: the next start waits until this job has asked for one.
    auto asked = std::make_shared<std::latch>(1);
    bool scheduled = false;
    onFifo([&] {
        std::optional<TovinTask> made;
        {
            std::lock_guard lock(mutex_);
            // A repeated id (a double submit) must not replace a live record or the handle of a
            // job that still runs.
            if (closing_ || tasks_.contains(id) || running_.contains(id)) {
                return;
            }
            TovinTask task(id, request, title(request), TaskState::running, loc("Getting started"),
                           {}, std::nullopt, {}, Date::now(), std::nullopt);
            task.attachments = attachments;
            task.folder = folder;
            if (folder) {
                const Url shared = runnerStandardFolder(*folder);
                if (std::find(sharedFolders_.begin(), sharedFolders_.end(), shared) ==
                    sharedFolders_.end()) {
                    sharedFolders_.push_back(shared);
                }
            }
            tasks_.insert_or_assign(id, task);
            markDirtyLocked();
            made = std::move(task);
        }
        updates_.publish(std::move(*made));
        // The job starts once its task is out, so whatever it publishes comes after.
        std::lock_guard lock(mutex_);
        if (!closing_) {
            running_.emplace(id, std::jthread([this, id, handed, asked](std::stop_token stop) {
                                 job(id, handed, *asked, std::move(stop));
                             }));
            scheduled = true;
        }
    });
    if (scheduled) {
        asked->wait();
    }
    return id;
}

void TaskRunner::job(const Uuid& id, const std::string& request, std::latch& asked,
                     std::stop_token stop) {
    bool hasAsked = false;
    const auto askedForPlace = [&] {
        if (!std::exchange(hasAsked, true)) {
            asked.count_down();
        }
    };
    AdmissionGate::Slot place;
    try {
        place = gate_.acquire(stop, [&](AdmissionGate::Queued) {
            askedForPlace();
            onFifo([&] {
                update(id, true, [&](TovinTask& task) {
                    if (stop.stop_requested()) {
                        return false;  // a stop overtook the queueing: it stays stopped
                    }
                    task.state = TaskState::waiting;
                    task.status = formatText(loc("Waiting: %lld tasks are running"),
                                             {static_cast<long long>(maxRunning_)});
                    return true;
                });
            });
        });
    } catch (const Cancelled&) {
        askedForPlace();
        endJob(id);
        return;
    }
    askedForPlace();
    if (stop.stop_requested()) {
        place.release();
        endJob(id);
        return;
    }

    onFifo([&] {
        update(id, true, [&](TovinTask& task) {
            if (stop.stop_requested() || runnerHasEnded(task.state)) {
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

    auto gate = std::make_shared<RunnerEmitGate>();
    const Emit emit = [this, id, gate](TaskEvent event) {
        std::lock_guard lock(gate->mutex);
        if (gate->open) {
            fifo_->submit([this, id, event = std::move(event)] { applyEvent(id, event); });
        }
    };
    std::optional<TaskEvent> final;
    try {
        final = loop_(request, emit, stop);
    } catch (const Cancelled&) {
        final = TaskEvent::stopped();
    } catch (const std::exception& error) {
        final = TaskEvent::failed(error.what());
    }
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    // After everything the loop emitted.
    onFifo([&] { applyEvent(id, *final); });
    endJob(id);
    place.release();
}

void TaskRunner::endJob(const Uuid& id) {
    std::lock_guard lock(mutex_);
    const auto found = running_.find(id);
    if (found != running_.end()) {
        ended_.push_back(std::move(found->second));
        running_.erase(found);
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
    std::optional<std::stop_source> job;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = running_.find(id); found != running_.end()) {
            job = found->second.get_stop_source();
        }
    }
    // Outside the lock: stopping runs the job's stop callbacks (a queued task leaves the queue).
    if (job) {
        job->request_stop();
    }
    onFifo([&] {
        update(id, true, [](TovinTask& task) {
            // A stop that reaches a task just as it ends must not replace its answer.
            if (runnerHasEnded(task.state)) {
                return false;
            }
            task.state = TaskState::stopped;
            task.status = loc("Stopped");
            task.help.reset();
            task.endRun(Date::now());
            return true;
        });
    });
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
        if (!journal_) {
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
    if (!journal_) {
        return {};
    }
    std::vector<TovinTask> stored = journal_->recover();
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
    const bool online = (ends && event.as<TaskEvent::Stopped>() == nullptr && onlineAssistant_)
                            ? onlineAssistant_()
                            : false;
    update(id, !event.isTransient(), [&](TovinTask& task) {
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
        if (journal_) {
            if (journalWrite_) {
                journalWrite_->cancel();
            }
            scheduleJournalWriteLocked(Clock::Duration::zero());
        }
    }
}

void TaskRunner::markDirtyLocked() {
    if (!journal_) {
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
        if (!journalDirty_ || !journal_) {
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
        journal_->save(tasks, version);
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
