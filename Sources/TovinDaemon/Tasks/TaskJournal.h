#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class Database;

// Keeps the person's tasks across restarts in the database's tasks table: one row per task, the
// whole record as JSON (dates as seconds since 2001). The runner hands it its whole table after
// each batch of changes; the journal works out what changed since it last wrote and writes only
// that, in one transaction. At launch it gives back the stored tasks, with every unfinished one
// turned into a stopped task the person can run again. A status of a megabyte or more (a whole
// long reply) is kept whole in a table of its own, `task_statuses`, made at the first such save,
// and the task's row holds its beginning; the task reads back with the whole status.
//
// Memory: what the journal remembers of the table is the records it was handed, shared with the
// caller, never copies of them; a caller that hands the same record again (the same pointer) costs
// no comparison, and one equal to what is stored is adopted in place of the journal's own. A
// record the caller lets go of once it is stored (`release`) is held by neither: the journal keeps
// only its id, the row stays, and `read` gives the task back from the row. Such a task is not in
// the tables the caller hands from then on, and that does not delete it: only `forget` does.
//
// Threads: any thread may call; one mutex serialises `save` and `recover`, held across the
// database work on purpose (the journal's memory must match what the table holds).
class TaskJournal {
  public:
    // Without a database (nullptr) nothing is stored and nothing is recovered.
    explicit TaskJournal(std::shared_ptr<Database> database);
    // Virtual so that tests can watch the saves a caller makes.
    virtual ~TaskJournal() = default;
    TaskJournal(const TaskJournal&) = delete;
    TaskJournal& operator=(const TaskJournal&) = delete;

    // A task as the caller keeps it: never changed once handed over.
    using Record = std::shared_ptr<const TovinTask>;

    // Stores `tasks` (the whole table, any order, no null records) when `version` is above every
    // version accepted before; an older or equal version changes nothing. The mark advances before
    // the write, so a failed version is never retried: the next, higher one compares against what
    // was really stored and writes it all again. Throws EncodingError (nothing written) or
    // Database::Failure (rolled back).
    virtual void save(const std::vector<Record>& tasks, std::int64_t version);
    // The same for a table of values, each copied once into a record the journal keeps.
    void save(const std::vector<TovinTask>& tasks, std::int64_t version);

    // Lets go of `record` when it is the very record stored for its task: the journal keeps only
    // the task's id, and the row stays until the task is forgotten. Whether it let go. A later
    // save that lists the task again writes it in full.
    bool release(const Record& record);
    // The task as stored, read back whole from its row (the held record itself while there is
    // one); null when the table has no row for it, or the row does not read. With `keep`, the
    // record read is held again as the stored one, so the caller may release it again unchanged.
    Record read(const Uuid& id, bool keep = false);
    // Whether the table has a row for the task (held or let go), and is not forgetting it.
    bool stores(const Uuid& id);
    // The ids of every task stored, in no particular order.
    std::vector<Uuid> storedIds();
    // The task is going: its row is deleted by the next save that does not list it, held or not.
    void forget(const Uuid& id);

    // Every stored task, oldest first; unfinished ones come back stopped and interrupted. Rows
    // that do not decode are left in the table (never remembered, so no save deletes them), their
    // bodies are also kept in a file beside the database ("<database>.task-<id>.unreadable") and
    // the person is told once which tasks could not be read (StoreNotices::unreadableTasks); a
    // table that cannot be read is said too. Never throws.
    virtual std::vector<TovinTask> recover();

    // The status of a task that recovery found unfinished.
    static constexpr std::string_view interruptedStatus = "Interrupted. Run it again?";

  private:
    // Whether the database has the table of statuses kept apart; the mutex held.
    bool hasApartTable();

    std::mutex mutex_;
    const std::shared_ptr<Database> database_;
    std::int64_t lastSaved_ = -1;
    // Every task as it stands in the table, by id; null for a task let go of (`release`).
    std::unordered_map<Uuid, Record> written_;
    // Tasks whose rows go at the next save that does not list them.
    std::unordered_set<Uuid> forgetting_;
    // Whether the table of long statuses is there, once asked.
    std::optional<bool> apartTable_;
};

}  // namespace tovin
