#pragma once

// The app's one SQLite database, `tovin.sqlite` in the application-support folder.
//
// One connection per object, opened without SQLite's own locking: a recursive mutex is the only
// guard, held for the whole of each statement and for the whole of a transaction, so calls from
// any thread are atomic with respect to each other and a transaction's body may call back in on
// its own thread. Calls block while another thread holds the connection; nothing here is
// cancellable (statements are short; waits for other processes give up after 2 s).
//
// Callers pass fixed SQL texts and put every value in a parameter; statements are prepared once
// per distinct text and kept for the life of the database.
//
// Holders share a database by std::shared_ptr; it closes when the last holder lets go.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Json/JsonFwd.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovin {

class Database {
  public:
    // One statement parameter or one result column.
    class Value {
      public:
        enum class Kind { int_, real, text, blob, null };

        Value() = default;  // null

        static Value int_(std::int64_t value) {
            return Value(Storage(std::in_place_index<0>, value));
        }
        static Value real(double value) { return Value(Storage(std::in_place_index<1>, value)); }
        static Value text(std::string value) {
            return Value(Storage(std::in_place_index<2>, std::move(value)));
        }
        static Value blob(Bytes value) {
            return Value(Storage(std::in_place_index<3>, std::move(value)));
        }
        static Value null() { return Value(); }

        Kind kind() const { return static_cast<Kind>(storage_.index()); }

        // The whole number of an `int` value; nothing for the others.
        std::optional<std::int64_t> int_() const;
        // The number of a `real` value, or of an `int` value as floating point; nothing otherwise.
        std::optional<double> real() const;
        // The string of a `text` value; nothing for the others.
        std::optional<std::string> text() const&;
        std::optional<std::string> text() &&;
        // The bytes of a `blob` value; nothing for the others.
        std::optional<Bytes> blob() const&;
        std::optional<Bytes> blob() &&;

        friend bool operator==(const Value&, const Value&) = default;

      private:
        friend class Database;
        using Storage = std::variant<std::int64_t, double, std::string, Bytes, std::monostate>;
        explicit Value(Storage storage) : storage_(std::move(storage)) {}

        Storage storage_{std::in_place_index<4>};
    };

    using Row = std::vector<Value>;

    // Every failure of the database: SQLite's own message for the connection at that moment, or
    // "can't open" when SQLite returned no connection at all.
    class Failure : public Error {
      public:
        explicit Failure(const std::string& description, int code = 0)
            : Error(description), code_(code) {}
        std::string description() const { return what(); }
        // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_FULL…); 0 when SQLite gave none.
        int code() const { return code_; }
        // The file is not a database SQLite can read, or it is damaged.
        bool damaged() const;

      private:
        int code_;
    };

    // A stored document that could not be read, as documentKeepingUnreadable reports it.
    struct UnreadableDocument {
        std::string name;
        std::string reason;                             // why it did not read
        std::optional<std::string> keptAs = {};         // the backup holding its stored body
        std::optional<std::string> backupFailure = {};  // why no backup could be made
    };
    using UnreadableDocumentHandler = std::function<void(const UnreadableDocument&)>;

    // Opens (creating when missing) the file and brings its schema to version 1. The folder is
    // made 0700 with its missing parents, and the file and SQLite's "-wal"/"-shm" files beside it
    // are 0600. Nothing reads the whole file on the way: an open costs the same however much it
    // holds, and damage inside it is met by the statement that reads it. Throws FileError when the
    // folder cannot be made and Failure for SQLite's errors; a failure that is `damaged()` also for
    // a folder, a device or a FIFO in the file's place and for a file shorter than its header says.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A private database in memory with the same schema; it keeps nothing once closed.
    static std::shared_ptr<Database> inMemory();

    // Where the app keeps its database: <application support>/tovin.sqlite.
    static std::filesystem::path file();
    // The process-wide database at file(), opened by openKeepingDamaged at the first call from
    // whichever thread comes first.
    static std::shared_ptr<Database> shared();

    // The database at `file` for the app: never none. A damaged file (and its "-wal"/"-shm"
    // companions) is moved aside as "<name>.bad-<UTC time>" (files::moveAside) and a fresh one is
    // made in its place, at the open or when a statement later finds the damage (SQLITE_CORRUPT,
    // SQLITE_NOTADB: the next statement runs on the fresh file). A write-ahead log with damaged
    // changes in it is copied aside with its file under such a name before SQLite drops them, and
    // the run goes on with what reads. A file that can't be written at the open (a full disk) is
    // still read, by this process alone, and its tasks are saved as soon as there is room
    // (StoreNotices::unsavedTasks). A list in a folder (or a file) that can't be written is read
    // into memory, every task it holds, and keeps nothing of the run; a database that cannot be
    // opened or made at all gives way to an empty one in memory. Both say so once, under
    // StoreNotices::unsavedTasks (the quit check asks about it); the others under
    // StoreNotices::database. Each goes to the problem log too. Any thread; blocks on the disk.
    static std::shared_ptr<Database> openKeepingDamaged(const std::filesystem::path& file);

    // The file this database was opened with; nothing in memory.
    const std::optional<std::filesystem::path>& openedFile() const { return file_; }

    // Runs one statement with `values` bound to its parameters in order (from 1); parameters
    // beyond the values are NULL. Steps once: a statement that answers rows succeeds at its first.
    void execute(std::string_view sql, const std::vector<Value>& values = {});
    // Runs one statement to its end and returns every row, the columns in order.
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& values = {});
    // One row while it is read: its columns as views that hold until `each` returns.
    class Columns {
      public:
        std::size_t size() const;
        Value::Kind kind(std::size_t column) const;
        // The string of a `text` column, the bytes of a `blob` column; empty for the others.
        std::string_view text(std::size_t column) const;
        std::span<const std::uint8_t> blob(std::size_t column) const;
        // The number of a `real` column, or of an `int` column as floating point.
        std::optional<double> real(std::size_t column) const;

      private:
        friend class Database;
        Columns(const Database& database, sqlite3_stmt* statement)
            : database_(database), statement_(statement) {}
        const Database& database_;
        sqlite3_stmt* statement_;
    };
    // The same, handing each row to `each` as it is read instead of keeping them all (a table
    // larger than what is made of it), its columns seen in place. The connection is held
    // meanwhile: `each` must not use this database. What `each` throws ends the reading and is
    // passed on.
    void queryEach(std::string_view sql, const std::vector<Value>& values,
                   const std::function<void(const Columns&)>& each);

    // Runs `body` between "BEGIN IMMEDIATE" and "COMMIT" with the connection held, and returns
    // what it returns. When the body or the commit throws, the work is rolled back and that error
    // is rethrown (never a failure of the rollback itself). Transactions do not nest: one begun
    // inside another's body throws Failure.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body) {
        using Result = std::invoke_result_t<Body&>;
        std::lock_guard lock(mutex_);
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<Result>) {
                body();
                execute("COMMIT");
            } else {
                Result result = body();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Writes `bytes` over the value in `column` of the row `rowid` of `table` (a table with row
    // ids), which must already be a blob of that size (made with zeroblob(n)). The value goes into
    // the file's pages a piece at a time: a long value is never copied whole on its way, as
    // binding it to a statement would (SQLite builds the whole row first). Throws Failure.
    void writeBlob(std::string_view table, std::string_view column, std::int64_t rowid,
                   std::string_view bytes);

    // Gives back the pages the connection keeps cached for its next statements (they are read
    // again from the file as needed), so a store written now and then costs no cache between
    // writes. Never throws.
    void releaseCache() noexcept;

    // The named document read as T (JSON bytes in a BLOB, written by setDocument), or nothing when
    // it was never written, is not a BLOB or does not read as T. Never throws. Codec<T> must be
    // declared where this is used (the record's header; Codec.h for the built-in kinds).
    template <class T>
    std::optional<T> document(std::string_view name) {
        std::optional<T> result;
        readDocument(name, false, [&](const Json& json, const CodecOptions& options) {
            result = Codec<T>::decode(json, options);
        });
        return result;
    }

    // Like document(), for callers that save the document again after a failed read: a stored body
    // that does not read as T is first copied to a backup document ("<name>.unreadable", or
    // "<name>.unreadable.2"… when an earlier backup holds something else; UnreadableBackup.h) so
    // that the next save cannot lose it, and the failure goes to the trace and the
    // unreadable-document handler. Never throws.
    template <class T>
    std::optional<T> documentKeepingUnreadable(std::string_view name) {
        std::optional<T> result;
        readDocument(name, true, [&](const Json& json, const CodecOptions& options) {
            result = Codec<T>::decode(json, options);
        });
        return result;
    }

    // Writes `value` as JSON under `name`, replacing an earlier document. Throws EncodingError
    // (nothing written) or Failure.
    template <class T>
    void setDocument(std::string_view name, const T& value) {
        writeDocument(name, [&](Json& out, const CodecOptions& options) {
            Codec<T>::encode(out, value, options);
        });
    }

    // Like setDocument(), for a document that may hold something unreadable: a stored body that
    // does not read as T is first kept in a backup document as documentKeepingUnreadable() does,
    // and when no backup can be made nothing is replaced and Failure is thrown. Read, backup and
    // write happen under the connection's lock, so no other save lands in between.
    template <class T>
    void setDocumentKeepingUnreadable(std::string_view name, const T& value) {
        writeDocumentKeepingUnreadable(
            name,
            [&](Json& out, const CodecOptions& options) { Codec<T>::encode(out, value, options); },
            [](const Json& json, const CodecOptions& options) {
                (void)Codec<T>::decode(json, options);
            });
    }

    // Where unreadable documents are reported besides the trace ("storage.document.unreadable");
    // process-wide, called on the thread that read the document, after the connection is
    // released.
    static void setUnreadableDocumentHandler(UnreadableDocumentHandler handler);

  private:
    using Decode = std::function<void(const Json&, const CodecOptions&)>;
    using Encode = std::function<void(Json&, const CodecOptions&)>;

    struct InMemory {};
    explicit Database(InMemory);
    // Locked for this process alone, so that SQLite keeps the log's index in memory instead of a
    // "-shm" file (a full disk has no room for one).
    struct Exclusive {};
    Database(const std::filesystem::path& file, Exclusive);

    static std::filesystem::path moveAsideWithCompanions(const std::filesystem::path& file);
    static std::filesystem::path copyAsideWithLog(const std::filesystem::path& file);
    static void sayKeptAside(const std::string& problem, const std::filesystem::path& aside);
    // The list at `file` read into memory, or an empty one where it can't be read, for a run
    // that keeps nothing; said once (sayNothingKept) with `problem`.
    static std::shared_ptr<Database> keepingNothing(const std::filesystem::path& file,
                                                    const std::string& problem);
    // A copy in memory of the list at `file` with its log, read from a private copy of both.
    static std::shared_ptr<Database> readIntoMemory(const std::filesystem::path& file);
    // The one notice of a list that keeps nothing of this run (StoreNotices::unsavedTasks, which
    // the quit check asks about).
    static void sayNothingKept(const std::string& text, const std::filesystem::path& folder);
    void sayUnsaved(const std::string& problem) const;
    // With the connection held and no transaction open: moves a file found damaged aside and
    // goes on with a fresh one.
    void replaceIfDamaged();

    void open(const std::optional<std::filesystem::path>& file);
    void migrate();
    void close() noexcept;
    void rollbackQuietly() noexcept;
    sqlite3_stmt* prepare(std::string_view sql, const std::vector<Value>& values);
    Row readRow(sqlite3_stmt* statement) const;
    std::string message() const;
    // The failure of the connection's last statement; a failed write is also said to the person.
    Failure failure(std::string_view sql, sqlite3_stmt* statement) const;
    void noteWritten(std::string_view sql, sqlite3_stmt* statement) const;

    void readDocument(std::string_view name, bool keepUnreadable, const Decode& decode) noexcept;
    std::optional<UnreadableDocument> readDocumentLocked(std::string_view name, bool keepUnreadable,
                                                         const Decode& decode);
    std::string keepBackup(const std::string& name, const Value& body);
    void writeDocument(std::string_view name, const Encode& encode);
    void writeDocumentKeepingUnreadable(std::string_view name, const Encode& encode,
                                        const Decode& decode);

    std::recursive_mutex mutex_;
    sqlite3* handle_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::optional<std::filesystem::path> file_;
    bool exclusive_ = false;
    // The app's database (openKeepingDamaged): a file found damaged while in use is set aside.
    bool keepsDamaged_ = false;
    // While open() runs: a write it can't make fails the open, whose caller says what follows
    // (one notice for the state the list ends in, not one for each try on the way).
    bool opening_ = false;
    mutable std::atomic<bool> damagedFound_{false};
    // A write failed and the person was told; the next write that lands clears the notice.
    mutable std::atomic<bool> unsaved_{false};
};

}  // namespace tovin
