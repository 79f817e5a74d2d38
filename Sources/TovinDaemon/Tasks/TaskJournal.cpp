#include "TovinDaemon/Tasks/TaskJournal.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

constexpr std::string_view kJournalUpsert =
    "INSERT INTO tasks (id, created, body) VALUES (?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET body = excluded.body";
constexpr std::string_view kJournalDelete = "DELETE FROM tasks WHERE id = ?";
constexpr std::string_view kJournalSelect = "SELECT body FROM tasks ORDER BY created";

bool journalIsUnfinished(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ||
           state == TaskState::waiting;
}

// The run that was going on when the app quit cannot be resumed: the task stops, its open
// question is dropped and the step it was on failed. `runStarted` is cleared without adding to
// `worked`, since nobody knows when the run really ended; leaving it set would claim a run in
// progress and count the whole time the app was closed once the task is next stopped.
TovinTask journalInterrupted(TovinTask task) {
    task.state = TaskState::stopped;
    task.status = loc(TaskJournal::interruptedStatus);
    task.help.reset();
    task.runStarted.reset();
    for (auto& step : task.steps) {
        if (step.status == TaskStep::Status::active) {
            step.status = TaskStep::Status::failed;
        }
    }
    return task;
}

}  // namespace

TaskJournal::TaskJournal(std::shared_ptr<Database> database) : database_(std::move(database)) {}

void TaskJournal::save(const std::vector<TovinTask>& tasks, std::int64_t version) {
    std::lock_guard lock(mutex_);
    if (version <= lastSaved_) {
        return;
    }
    lastSaved_ = version;
    if (!database_) {
        return;
    }

    std::vector<const TovinTask*> changed;
    std::unordered_set<Uuid> listed;
    listed.reserve(tasks.size());
    for (const auto& task : tasks) {
        listed.insert(task.id());
        const auto found = written_.find(task.id());
        if (found == written_.end() || !(found->second == task)) {
            changed.push_back(&task);
        }
    }
    std::vector<Uuid> removed;
    for (const auto& [id, task] : written_) {
        if (!listed.contains(id)) {
            removed.push_back(id);
        }
    }
    if (changed.empty() && removed.empty()) {
        return;
    }

    // Everything is encoded before the database is touched, so an encoding error writes nothing.
    std::vector<std::vector<Database::Value>> rows;
    rows.reserve(changed.size());
    for (const TovinTask* task : changed) {
        Json record = encodeJson(*task);
        // A sign-in's values may have reached the record through a page's address.
        TaskSecrets::redact(record, task->id());
        const std::string body = dumpJson(record);
        rows.push_back({Database::Value::text(task->id().string()),
                        Database::Value::real(task->created.secondsSinceReference()),
                        Database::Value::blob(Bytes(body.begin(), body.end()))});
    }

    database_->transaction([&] {
        for (const auto& row : rows) {
            database_->execute(kJournalUpsert, row);
        }
        for (const auto& id : removed) {
            database_->execute(kJournalDelete, {Database::Value::text(id.string())});
        }
    });

    for (const TovinTask* task : changed) {
        written_.insert_or_assign(task->id(), *task);
    }
    for (const auto& id : removed) {
        written_.erase(id);
    }
}

std::vector<TovinTask> TaskJournal::recover() {
    std::lock_guard lock(mutex_);
    if (!database_) {
        return {};
    }
    std::vector<Database::Row> rows;
    try {
        rows = database_->query(kJournalSelect);
    } catch (const Database::Failure&) {
        return {};
    }

    std::vector<TovinTask> recovered;
    recovered.reserve(rows.size());
    for (auto& row : rows) {
        if (row.empty()) {
            continue;
        }
        std::optional<Bytes> body = std::move(row.front()).blob();
        if (!body) {
            continue;
        }
        try {
            TovinTask task = decodeJsonText<TovinTask>(
                std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
            written_.insert_or_assign(task.id(), task);
            recovered.push_back(journalIsUnfinished(task.state)
                                    ? journalInterrupted(std::move(task))
                                    : std::move(task));
        } catch (const DecodingError&) {
            // Skipped and left in the table: it is not remembered, so no save deletes it.
        }
    }
    return recovered;
}

}  // namespace tovin
