#include "TovinDaemon/Tasks/TaskJournal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Storage/UnreadableBackup.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

constexpr std::string_view kJournalUpsert =
    "INSERT INTO tasks (id, created, body) VALUES (?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET body = excluded.body";
// A row already there is updated on its own first: SQLite builds the new row once for an update,
// but twice for an insert that turns into one (a long body held twice more while it is written).
// Its values are the upsert's, by number.
constexpr std::string_view kJournalUpdate = "UPDATE tasks SET body = ?3 WHERE id = ?1 RETURNING id";
constexpr std::string_view kJournalDelete = "DELETE FROM tasks WHERE id = ?";
constexpr std::string_view kJournalSelect = "SELECT body, id FROM tasks ORDER BY created";
constexpr std::string_view kJournalSelectOne = "SELECT body FROM tasks WHERE id = ?";

// A status of a megabyte or more (a whole long reply) is kept in a table of its own, made when
// the first one is stored, and the task's row holds its beginning. A row with its own row id
// takes the text a piece at a time (Database::writeBlob), where the tasks table, without row
// ids, would have SQLite build the whole row in memory beside the body and the record. A build
// that does not know the table reads the beginning, cut with "…".
constexpr std::size_t kJournalApartFrom = std::size_t{1} << 20;
constexpr std::size_t kJournalApartBeginning = 64 * 1024;
constexpr std::string_view kJournalApartTable = "task_statuses";
constexpr std::string_view kJournalApartCreate =
    "CREATE TABLE IF NOT EXISTS task_statuses (id TEXT PRIMARY KEY NOT NULL, status BLOB NOT NULL)";
constexpr std::string_view kJournalApartExists =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'task_statuses'";
constexpr std::string_view kJournalApartPut =
    "INSERT INTO task_statuses (id, status) VALUES (?, zeroblob(?)) "
    "ON CONFLICT(id) DO UPDATE SET status = excluded.status RETURNING rowid";
constexpr std::string_view kJournalApartDelete = "DELETE FROM task_statuses WHERE id = ?";
constexpr std::string_view kJournalSelectApart =
    "SELECT tasks.body, tasks.id, task_statuses.status FROM tasks "
    "LEFT JOIN task_statuses ON task_statuses.id = tasks.id ORDER BY tasks.created";
constexpr std::string_view kJournalSelectOneApart =
    "SELECT tasks.body, tasks.id, task_statuses.status FROM tasks "
    "LEFT JOIN task_statuses ON task_statuses.id = tasks.id WHERE tasks.id = ?";

// What the task's row holds of a status kept apart: its beginning, cut between characters.
std::string journalApartBeginning(std::string_view status) {
    std::size_t end = std::min(status.size(), kJournalApartBeginning);
    while (end > 0 && end < status.size() &&
           (static_cast<unsigned char>(status[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(status.substr(0, end)) + "…";
}

// The task of a row, with its status kept apart when there is one that belongs to it: the row's
// status must be that text's beginning as the row's text writes it, so a text left behind by a
// build that wrote the whole status into the row is never taken for it.
TovinTask journalDecode(const Bytes& body, std::optional<Bytes> apart) {
    TovinTask task = decodeJsonText<TovinTask>(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (apart && apart->size() >= kJournalApartFrom) {
        std::string whole(reinterpret_cast<const char*>(apart->data()), apart->size());
        apart.reset();
        const Json beginning = parseJson(dumpJson(Json(journalApartBeginning(whole))));
        if (beginning.get_ref<const std::string&>() == task.status.str()) {
            task.status = SharedText(std::move(whole));
        }
    }
    return task;
}

// A row that does not read: its id and what the person would know it by.
struct JournalUnreadable {
    std::string id;
    std::string shown;  // the stored title or request when they still read, else the id
};

std::string journalShownName(const std::string& id, const std::optional<Bytes>& body) {
    if (body) {
        const std::optional<Json> json = tryParseJson(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        if (json && json->is_object()) {
            for (const char* key : {"title", "request"}) {
                if (const auto found = json->find(key); found != json->end() &&
                                                        found->is_string() &&
                                                        !found->get<std::string>().empty()) {
                    return found->get<std::string>();
                }
            }
        }
    }
    return id;
}

// Keeps the stored body of a row that does not read in a file beside the database
// ("tovin.sqlite.task-<id>.unreadable", ".2"… by the shared rule), and says whether this very body
// was kept only now (an earlier launch already told the person of a body it kept).
bool journalKeepAside(const std::filesystem::path& database, const std::string& id,
                      const Bytes& body, std::string_view why) {
    const std::string bytes(reinterpret_cast<const char*>(body.data()), body.size());
    const std::filesystem::path folder = database.parent_path();
    bool made = false;
    const std::string kept = unreadable::keep(
        database.filename().string() + ".task-" + id,
        [&](const std::string& backup) -> std::optional<bool> {
            const std::optional<std::string> there = files::readFile(folder / backup);
            if (!there) {
                return std::nullopt;
            }
            return *there == bytes;
        },
        [&](const std::string& backup) {
            files::createFile(folder / backup, bytes, 0600);
            made = true;
        });
    unreadable::trace("file", "task " + id, why, kept, std::nullopt);
    return made;
}

// Tells the person once which tasks could not be read and where their rows are kept.
void journalTellUnreadable(const std::vector<JournalUnreadable>& rows,
                           const std::optional<std::filesystem::path>& database) {
    std::string names;
    const std::size_t shown = std::min<std::size_t>(rows.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        names += (i == 0 ? "“" : (i + 1 == shown && rows.size() == shown ? " and “" : ", “")) +
                 text::prefix(rows[i].shown, 60) + "”";
    }
    if (rows.size() > shown) {
        names += " and " + std::to_string(rows.size() - shown) + " more";
    }
    std::string text = rows.size() == 1 ? "Tovin couldn’t read the task " + names + "."
                                        : "Tovin couldn’t read " + std::to_string(rows.size()) +
                                              " tasks: " + names + ".";
    if (database) {
        text +=
            (rows.size() == 1 ? " It is kept as it was, in " : " They are kept as they were, in ") +
            abbreviatingHome(database->parent_path().string()) + ", and nothing was deleted.";
    }
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::unreadableTasks),
        .text = std::move(text),
        .place = database ? std::optional(database->parent_path()) : std::nullopt,
        .logged = "Stored tasks could not be read (" + std::to_string(rows.size()) +
                  "); they are kept beside the database.",
    });
}

// Reals without a fraction made whole numbers in the record's own tree, as the text writes them
// anyway: with none left the writer has nothing to rewrite, and a long record is not copied.
void journalWholeReals(Json& value) {
    if (value.is_number_float()) {
        const double real = value.get<double>();
        if (std::isfinite(real) && std::trunc(real) == real &&
            std::fabs(real) <= 9007199254740992.0) {  // 2^53: exact as a whole number
            value = static_cast<std::int64_t>(real);
        }
    } else if (value.is_structured()) {
        for (Json& element : value) {
            journalWholeReals(element);
        }
    }
}

// Appends `text` as a JSON string, written as the record's text writes it (invalid UTF-8 becomes
// U+FFFD), a piece at a time so that no whole copy of a long text is made on the way. Pieces end
// before a byte that begins a character, where the writer starts afresh anyway.
void journalAppendString(Bytes& out, std::string_view text) {
    constexpr std::size_t piece = 64 * 1024;
    out.push_back('"');
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + piece);
        while (end < text.size() && end > at &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (end ==
            at) {  // a run of continuation bytes longer than a piece: none begins a character
            end = std::min(text.size(), at + piece);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                ++end;
            }
        }
        const std::string written = dumpJson(Json(std::string(text.substr(at, end - at))));
        out.insert(out.end(), written.begin() + 1, written.end() - 1);
        at = end;
    }
    out.push_back('"');
}

// A task's row text: its record as JSON, with the values of its sign-ins masked and `status` (the
// task's own, masked, or its beginning when it is kept apart) as its status. The status, which
// may hold a whole reply, never enters the record's tree: each other member's text is made from
// the tree and the status is escaped straight into the row, so a long reply is held once more,
// as the row, and never also as a tree and a growing text. The text is the one a dump of the
// whole tree writes (keys in order, no spaces).
Bytes journalBody(const TovinTask& task, std::string_view status) {
    Json record;
    {
        TovinTask rest = task;  // shares the status, which is dropped from the copy
        rest.status = SharedText();
        record = encodeJson(rest);
    }
    // A sign-in's values may have reached the record through a page's address.
    TaskSecrets::redact(record, task.id());
    journalWholeReals(record);

    std::vector<std::pair<std::string, std::string>> members;  // key and value texts
    std::size_t size = 2 + status.size() + status.size() / 16;
    for (const auto& [key, value] : record.items()) {
        members.emplace_back(dumpJson(Json(key)), key == "status" ? "" : dumpJson(value));
        size += members.back().first.size() + members.back().second.size() + 2;
    }
    Bytes body;
    body.reserve(size);
    body.push_back('{');
    for (const auto& [key, value] : members) {
        if (body.size() > 1) {
            body.push_back(',');
        }
        body.insert(body.end(), key.begin(), key.end());
        body.push_back(':');
        if (key == "\"status\"") {
            journalAppendString(body, status);
        } else {
            body.insert(body.end(), value.begin(), value.end());
        }
    }
    body.push_back('}');
    return body;
}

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
    // A task as it was written is handed as the record already held, so only a changed one is
    // copied; a save in between that changes the table only costs a comparison.
    std::vector<Record> records;
    records.reserve(tasks.size());
    {
        std::lock_guard lock(mutex_);
        for (const TovinTask& task : tasks) {
            const auto found = written_.find(task.id());
            records.push_back(found != written_.end() && found->second && *found->second == task
                                  ? found->second
                                  : std::make_shared<const TovinTask>(task));
        }
    }
    save(records, version);
}

void TaskJournal::save(const std::vector<Record>& tasks, std::int64_t version) {
    std::lock_guard lock(mutex_);
    if (version <= lastSaved_) {
        return;
    }
    lastSaved_ = version;
    if (!database_) {
        return;
    }

    std::vector<const Record*> changed;
    std::unordered_set<Uuid> listed;
    listed.reserve(tasks.size());
    for (const Record& task : tasks) {
        listed.insert(task->id());
        const auto found = written_.find(task->id());
        if (found == written_.end()) {
            changed.push_back(&task);
        } else if (found->second != task) {
            if (found->second && *found->second == *task) {
                // The same record twice would hold the task's memory twice.
                found->second = task;
            } else {
                changed.push_back(&task);
            }
        }
    }
    std::vector<Uuid> removed;
    for (const auto& [id, task] : written_) {
        // A task let go of is not listed, yet stays until it is forgotten.
        if (!listed.contains(id) && (task || forgetting_.contains(id))) {
            removed.push_back(id);
        }
    }
    if (changed.empty() && removed.empty()) {
        return;
    }

    // Everything is encoded before the database is touched, so an encoding error writes nothing.
    struct Row {
        std::vector<Database::Value> values;
        std::string masked;      // the status with the run's sign-ins masked, when it has any
        std::string_view apart;  // the status kept apart, when it is that long
    };
    std::vector<Row> rows;
    rows.reserve(changed.size());  // never moved: `apart` may see `masked`
    for (const Record* task : changed) {
        Row& row = rows.emplace_back();
        std::string_view status = (*task)->status;
        // The run's sign-ins, whichever task gave them.
        if (const auto masker = TaskSecrets::masker()) {
            row.masked = masker->mask(status);
            status = row.masked;
        }
        std::string beginning;
        if (status.size() >= kJournalApartFrom) {
            row.apart = status;
            beginning = journalApartBeginning(status);
            status = beginning;
        }
        // Moved in one by one: a braced list would copy the body.
        row.values.reserve(3);
        row.values.push_back(Database::Value::text((*task)->id().string()));
        row.values.push_back(Database::Value::real((*task)->created.secondsSinceReference()));
        row.values.push_back(Database::Value::blob(journalBody(**task, status)));
    }

    bool apartTable = hasApartTable();
    database_->transaction([&] {
        for (const Row& row : rows) {
            if (database_->query(kJournalUpdate, row.values).empty()) {
                database_->execute(kJournalUpsert, row.values);
            }
            const Database::Value& id = row.values.front();
            if (!row.apart.empty()) {
                if (!apartTable) {
                    database_->execute(kJournalApartCreate);
                    apartTable = true;
                }
                const std::vector<Database::Row> made = database_->query(
                    kJournalApartPut,
                    {id, Database::Value::int_(static_cast<std::int64_t>(row.apart.size()))});
                database_->writeBlob(kJournalApartTable, "status",
                                     made.at(0).at(0).int_().value_or(0), row.apart);
            } else if (apartTable) {
                database_->execute(kJournalApartDelete, {id});
            }
        }
        for (const auto& id : removed) {
            database_->execute(kJournalDelete, {Database::Value::text(id.string())});
            if (apartTable) {
                database_->execute(kJournalApartDelete, {Database::Value::text(id.string())});
            }
        }
    });
    apartTable_ = apartTable;
    // The pages a save read stay out of memory until the next: a long day of tasks would
    // otherwise fill the connection's cache with them.
    database_->releaseCache();

    for (const Record* task : changed) {
        written_.insert_or_assign((*task)->id(), *task);
    }
    for (const auto& id : removed) {
        written_.erase(id);
        forgetting_.erase(id);
    }
}

bool TaskJournal::hasApartTable() {
    if (!apartTable_) {
        // Asked once; a table that can't be read now is asked about again next time.
        try {
            apartTable_ = !database_->query(kJournalApartExists).empty();
        } catch (const Database::Failure&) {
            return false;
        }
    }
    return *apartTable_;
}

bool TaskJournal::release(const Record& record) {
    std::lock_guard lock(mutex_);
    const auto found = record ? written_.find(record->id()) : written_.end();
    if (found == written_.end() || found->second != record) {
        return false;
    }
    found->second = nullptr;
    return true;
}

TaskJournal::Record TaskJournal::read(const Uuid& id, bool keep) {
    std::lock_guard lock(mutex_);
    const auto found = written_.find(id);
    if (found == written_.end() || forgetting_.contains(id)) {
        return nullptr;
    }
    if (found->second) {
        return found->second;
    }
    Record task;
    try {
        std::vector<Database::Row> rows =
            database_->query(hasApartTable() ? kJournalSelectOneApart : kJournalSelectOne,
                             {Database::Value::text(id.string())});
        if (rows.empty() || rows.front().empty()) {
            return nullptr;
        }
        Database::Row& row = rows.front();
        const std::optional<Bytes> body = std::move(row.front()).blob();
        if (!body) {
            return nullptr;
        }
        task = std::make_shared<const TovinTask>(
            journalDecode(*body, row.size() > 2 ? std::move(row[2]).blob() : std::nullopt));
    } catch (const std::exception& error) {
        Trace::event("task.journal.read.failed", Json{{"error", error.what()}});
        return nullptr;
    }
    if (keep) {
        found->second = task;
    }
    return task;
}

bool TaskJournal::stores(const Uuid& id) {
    std::lock_guard lock(mutex_);
    return written_.contains(id) && !forgetting_.contains(id);
}

std::vector<Uuid> TaskJournal::storedIds() {
    std::lock_guard lock(mutex_);
    std::vector<Uuid> ids;
    ids.reserve(written_.size());
    for (const auto& [id, task] : written_) {
        if (!forgetting_.contains(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

void TaskJournal::forget(const Uuid& id) {
    std::lock_guard lock(mutex_);
    if (written_.contains(id)) {
        forgetting_.insert(id);
    }
}

std::vector<TovinTask> TaskJournal::recover() {
    std::lock_guard lock(mutex_);
    if (!database_) {
        return {};
    }
    std::vector<Database::Row> rows;
    try {
        rows = database_->query(hasApartTable() ? kJournalSelectApart : kJournalSelect);
    } catch (const Database::Failure& failure) {
        StoreNotices::post(StoreNotices::Notice{
            .id = std::string(StoreNotices::unreadableTasks),
            .text = "Tovin couldn’t read its task list (" + failure.description() +
                    "). Nothing was deleted.",
        });
        return {};
    }

    const std::optional<std::filesystem::path>& file = database_->openedFile();
    std::vector<TovinTask> recovered;
    std::vector<JournalUnreadable> unreadableRows;
    bool newlyKept = false;
    recovered.reserve(rows.size());
    for (auto& row : rows) {
        if (row.empty()) {
            continue;
        }
        std::optional<Bytes> body = std::move(row.front()).blob();
        // Left in the table and not remembered, so no save deletes it; its body is kept in a file
        // beside the database as well, and the person hears of it.
        const auto setAside = [&](std::string_view why) {
            const std::string id = row.size() > 1 ? row[1].text().value_or("") : "";
            try {
                newlyKept =
                    (file && journalKeepAside(*file, id, body.value_or(Bytes{}), why)) || newlyKept;
            } catch (const std::exception& kept) {
                unreadable::trace("file", "task " + id, why, std::nullopt,
                                  std::string(kept.what()));
                newlyKept = true;
            }
            unreadableRows.push_back({id, journalShownName(id, body)});
        };
        if (!body) {
            setAside("the stored body is not a BLOB");
            continue;
        }
        try {
            TovinTask task =
                journalDecode(*body, row.size() > 2 ? std::move(row[2]).blob() : std::nullopt);
            // A task the caller let go of stays let go of.
            if (const auto [kept, added] = written_.try_emplace(task.id()); added || kept->second) {
                kept->second = std::make_shared<const TovinTask>(task);
            }
            recovered.push_back(journalIsUnfinished(task.state)
                                    ? journalInterrupted(std::move(task))
                                    : std::move(task));
        } catch (const DecodingError& error) {
            setAside(error.what());
        }
    }
    if (!unreadableRows.empty() && (newlyKept || !file)) {
        journalTellUnreadable(unreadableRows, file);
    }
    return recovered;
}

}  // namespace tovin
