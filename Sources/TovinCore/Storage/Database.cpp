#include "TovinCore/Storage/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <system_error>

#include "TovinCore/Storage/UnreadableBackup.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Schema version 1, in the order it is created. The texts are stored in the file as written, so
// they never change; a later version adds statements of its own.
constexpr std::array<std::string_view, 6> schemaVersion1{
    "CREATE TABLE IF NOT EXISTS tasks (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    created REAL NOT NULL,\n"
    "    body BLOB NOT NULL\n"
    ") WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS tasks_created ON tasks(created)",
    "CREATE TABLE IF NOT EXISTS documents (name TEXT PRIMARY KEY NOT NULL, body BLOB NOT NULL) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS recipes (key TEXT PRIMARY KEY NOT NULL, body BLOB NOT NULL) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS memory (\n"
    "    collection TEXT NOT NULL,\n"
    "    id TEXT NOT NULL,\n"
    "    scope TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    vector BLOB NOT NULL,\n"
    "    updated REAL NOT NULL,\n"
    "    PRIMARY KEY (collection, id)\n"
    ") WITHOUT ROWID",
    "PRAGMA user_version = 1",
};

constexpr std::string_view selectDocument = "SELECT body FROM documents WHERE name = ?";
constexpr std::string_view upsertDocument =
    "INSERT INTO documents (name, body) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET body = "
    "excluded.body";
// Backups are only ever added, never replaced.
constexpr std::string_view insertDocument = "INSERT INTO documents (name, body) VALUES (?, ?)";

constexpr mode_t privateFileMode = 0600;

// The person's tasks live in this file, so it must never exist with a wider mode, not even
// between SQLite creating it and us tightening it. SQLite gives its "-wal" and "-shm" files the
// database file's mode, so creating the file 0600 first covers them too; a failure is left for
// SQLite's open to report.
void createPrivateFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, privateFileMode);
    if (fd >= 0) {
        ::fchmod(fd, privateFileMode);  // an older file may have been made with a wider mode
        ::close(fd);
    }
}

// Companions left by an earlier run, or made by another program, keep whatever mode they had.
void restrictCompanionFiles(const fs::path& file) {
    for (const char* suffix : {"-wal", "-shm"}) {
        ::chmod((file.string() + suffix).c_str(), privateFileMode);
    }
}

// SQLite takes lengths as int; a longer value must not be cut short or wrap around. `parameter`
// 0 stands for the statement's own text.
int checkedLength(std::size_t size, int parameter) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        const std::string what = parameter == 0
                                     ? std::string("The statement")
                                     : fmt::format("The value of parameter {}", parameter);
        throw Database::Failure(fmt::format(
            "{} is too large for the database ({} bytes; the most is {}).", what, size, INT_MAX));
    }
    return static_cast<int>(size);
}

// Every statement is reset once used, however its use ends, so its next use starts clean. Its
// values are bound without a copy (a long body is not held twice), so it lets go of them too:
// they are the caller's and end with the call.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement_;
};

// Something other than a file where the database should be (a folder, a device, a FIFO, a link
// to one of them) is never handed to SQLite: it would block, fail or write into a device.
void refuseNonFile(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return;
    }
    throw Database::Failure(S_ISDIR(status.st_mode)
                                ? "a folder is where the database should be"
                                : "something other than a file is where the database should be",
                            SQLITE_NOTADB);
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A database file shorter than its own header says, while no write-ahead log holds the rest (a
// checkpoint cut off by a crash leaves the file short and the log whole), is cut short: its last
// pages are gone. Read from the first 100 bytes, so an open costs the same whatever the size.
void refuseCutShort(const fs::path& file) {
    std::error_code error;
    const auto walSize = fs::file_size(file.string() + "-wal", error);
    if (!error && walSize > 0) {
        return;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::array<unsigned char, 100> header{};
    const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
    struct stat status {};
    const bool stated = ::fstat(fd, &status) == 0;
    ::close(fd);
    constexpr std::string_view magic("SQLite format 3\0", 16);
    if (got != static_cast<ssize_t>(header.size()) || !stated ||
        std::string_view(reinterpret_cast<const char*>(header.data()), magic.size()) != magic) {
        return;  // empty, new or no database at all: SQLite says which
    }
    // Stored in two bytes, where 1 stands for 65536.
    std::uint32_t pageSize = header[16] * 256U + header[17];
    if (pageSize == 1) {
        pageSize = 65536;
    }
    const std::uint32_t pages = bigEndian32(&header[28]);
    // The count is only valid while the header's change counter matches its "valid for" field.
    if (bigEndian32(&header[24]) != bigEndian32(&header[92]) || pageSize < 512) {
        return;
    }
    if (static_cast<std::uint64_t>(pages) * pageSize > static_cast<std::uint64_t>(status.st_size)) {
        throw Database::Failure("The database file is shorter than its header says",
                                SQLITE_CORRUPT);
    }
}

// Whether `log` (a "-wal" file) holds changes that SQLite would not apply whole. SQLite reads a
// log frame by frame up to the first one that doesn't check out (cut short, a checksum or salt
// that fails) and keeps only what the last whole transaction before it wrote; the rest is dropped
// at the next write, so it is lost unless kept first. So a log is damaged where, after its last
// readable commit, anything of its current run follows: a frame that fails, a frame of an
// unfinished transaction (a log cut at a frame's edge), or part of a frame (a log cut mid-frame).
// Frames left over from an earlier run (other salts) after the current ones are as SQLite leaves
// them and say nothing; a log cut at a commit's edge can't be told from one that ended there.
bool logIsDamaged(const fs::path& log) {
    std::error_code error;
    const auto size = fs::file_size(log, error);
    constexpr std::size_t headerSize = 32;
    constexpr std::size_t frameHeaderSize = 24;
    constexpr std::size_t saltsEnd = 16;
    if (error || size == 0) {
        return false;
    }
    if (size <= headerSize) {
        // Cut inside its header or right after it: SQLite writes a header only with frames.
        return true;
    }
    std::ifstream in(log, std::ios::binary);
    std::array<unsigned char, headerSize> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return false;
    }
    const std::uint32_t magic = bigEndian32(&header[0]);
    const bool bigEndianSums = magic == 0x377f0683;
    // The log's checksum: pairs of 32-bit words in the byte order its magic names.
    std::uint32_t s0 = 0;
    std::uint32_t s1 = 0;
    const auto sum = [&](const unsigned char* bytes, std::size_t count) {
        for (std::size_t at = 0; at + 8 <= count; at += 8) {
            std::uint32_t x0 = bigEndian32(bytes + at);
            std::uint32_t x1 = bigEndian32(bytes + at + 4);
            if (!bigEndianSums) {
                x0 = __builtin_bswap32(x0);
                x1 = __builtin_bswap32(x1);
            }
            s0 += x0 + s1;
            s1 += x1 + s0;
        }
    };
    const std::uint32_t pageSize = bigEndian32(&header[8]);
    const bool pageSizeValid =
        pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    if ((magic & 0xFFFFFFFE) != 0x377f0682 || bigEndian32(&header[4]) != 3007000 ||
        !pageSizeValid) {
        return true;
    }
    sum(header.data(), 24);
    if (s0 != bigEndian32(&header[24]) || s1 != bigEndian32(&header[28])) {
        return true;
    }
    const std::uint32_t salt1 = bigEndian32(&header[16]);
    const std::uint32_t salt2 = bigEndian32(&header[20]);
    std::vector<unsigned char> frame(frameHeaderSize + pageSize);
    // Past the current run's frames, only an earlier run's may follow.
    bool pastCurrentRun = false;
    // Whether frames of the current run follow its last commit.
    bool unfinished = false;
    while (true) {
        in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        if (got < saltsEnd) {
            // Too little of the frame to tell whose it is: where the current run was still being
            // read, it was most likely the next of its frames.
            return !pastCurrentRun;
        }
        const bool firstSalt = bigEndian32(&frame[8]) == salt1;
        const bool secondSalt = bigEndian32(&frame[12]) == salt2;
        if (firstSalt != secondSalt) {
            return true;  // a frame of this run whose salt was hit
        }
        const bool ours = firstSalt && secondSalt;
        if (!ours) {
            pastCurrentRun = true;
            continue;
        }
        if (pastCurrentRun || got < frame.size()) {
            return true;  // a frame of this run SQLite won't reach, or one cut short
        }
        sum(frame.data(), 8);
        sum(frame.data() + frameHeaderSize, pageSize);
        if (s0 != bigEndian32(&frame[16]) || s1 != bigEndian32(&frame[20])) {
            return true;
        }
        // A frame that gives the database's size in pages is the last of its transaction.
        unfinished = bigEndian32(&frame[4]) == 0;
    }
    return unfinished;
}

// Whether the disk holding `folder` has no room left to speak of (the person's share of it).
bool diskIsFull(const fs::path& folder) {
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) != 0) {
        return false;
    }
    return static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < (1U << 20);
}

// Why `file` or its folder can't be written, as the person reads it; none where both can.
std::optional<std::string> cannotBeWritten(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (const fs::path& place : {folder, file}) {
        if (::access(place.c_str(), W_OK) != 0) {
            const int why = errno;
            if (why != ENOENT) {
                return "“" + abbreviatingHome(place.string()) + "” can’t be written (" +
                       std::error_code(why, std::generic_category()).message() + ")";
            }
        }
    }
    return std::nullopt;
}

// The failures of a write that the person must hear of: the disk, its permissions, the file.
bool isWriteTrouble(int code) {
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY ||
           code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

// What a failure of writeBlob is reported as.
constexpr std::string_view blobWrite = "write a blob";

// Statements that change the file: COMMIT counts, though SQLite calls it read-only.
bool isWriteStatement(std::string_view sql, sqlite3_stmt* statement) {
    return sql == "COMMIT" || sql == "BEGIN IMMEDIATE" || sql == blobWrite ||
           (statement != nullptr && sqlite3_stmt_readonly(statement) == 0);
}

// Why a database could not be used, as the person reads it.
std::string databaseProblem(const Database::Failure& failure) {
    switch (failure.code()) {
        case SQLITE_NOTADB:
            return failure.description().find("where the database") != std::string::npos
                       ? failure.description()
                       : "it isn’t a database";
        case SQLITE_CORRUPT:
            return "it is damaged";
        default:
            return failure.description();
    }
}

bool isAppDataFolder(const fs::path& folder) {
    try {
        return folder.lexically_normal() ==
               AppPaths::current().applicationSupport().lexically_normal();
    } catch (const std::exception&) {
        return false;  // no home folder: not the app's folder either
    }
}

std::mutex unreadableHandlerMutex;
Database::UnreadableDocumentHandler unreadableHandler;  // guarded by unreadableHandlerMutex

void reportUnreadable(const Database::UnreadableDocument& document) {
    Database::UnreadableDocumentHandler handler;
    {
        std::lock_guard lock(unreadableHandlerMutex);
        handler = unreadableHandler;
    }
    unreadable::trace("document", document.name, document.reason, document.keptAs,
                      document.backupFailure);
    if (handler) {
        handler(document);
    }
}

}  // namespace

// ---- Value -------------------------------------------------------------------------------------

std::optional<std::int64_t> Database::Value::int_() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> Database::Value::real() const {
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*value);
    }
    return std::nullopt;
}

std::optional<std::string> Database::Value::text() const& {
    if (const auto* value = std::get_if<std::string>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::string> Database::Value::text() && {
    if (auto* value = std::get_if<std::string>(&storage_)) {
        return std::move(*value);
    }
    return std::nullopt;
}

std::optional<Bytes> Database::Value::blob() const& {
    if (const auto* value = std::get_if<Bytes>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<Bytes> Database::Value::blob() && {
    if (auto* value = std::get_if<Bytes>(&storage_)) {
        return std::move(*value);
    }
    return std::nullopt;
}

// ---- Opening and closing -----------------------------------------------------------------------

Database::Database(const fs::path& file) : file_(file) {
    open(file_);
}

Database::Database(InMemory) {
    open(std::nullopt);
}

Database::Database(const fs::path& file, Exclusive) : file_(file), exclusive_(true) {
    open(file_);
}

Database::~Database() {
    close();
}

std::shared_ptr<Database> Database::inMemory() {
    return std::shared_ptr<Database>(new Database(InMemory{}));
}

fs::path Database::file() {
    return AppPaths::current().applicationSupport() / "tovin.sqlite";
}

std::shared_ptr<Database> Database::shared() {
    static const std::shared_ptr<Database> instance = [] { return openKeepingDamaged(file()); }();
    return instance;
}

bool Database::Failure::damaged() const {
    return code_ == SQLITE_NOTADB || code_ == SQLITE_CORRUPT;
}

std::shared_ptr<Database> Database::openKeepingDamaged(const fs::path& file) {
    // Nothing is tried on a list that can't be written: SQLite would take it for damaged or
    // empty, and a copy aside has nowhere to go.
    if (const std::optional<std::string> unwritable = cannotBeWritten(file)) {
        ProblemLog::write("The database " + file.string() + " can't be written: " + *unwritable);
        return keepingNothing(file, *unwritable);
    }
    std::string problem;
    // What the log holds past a damaged frame is lost at the first write: the list as it stood
    // is copied aside first, and the run goes on with what reads.
    std::optional<fs::path> logKept;
    bool logUnkept = false;
    try {
        if (logIsDamaged(file.string() + "-wal")) {
            logKept = copyAsideWithLog(file);
        }
    } catch (const std::exception& error) {
        ProblemLog::write("The write-ahead log of " + file.string() +
                          " is damaged and could not be copied: " + error.what());
        logUnkept = true;
    }
    try {
        if (logUnkept) {
            // No room for a copy: the whole list is moved aside as it is, which costs nothing.
            throw Failure("its last changes are damaged", SQLITE_CORRUPT);
        }
        auto database = std::make_shared<Database>(file);
        database->keepsDamaged_ = true;
        if (logKept) {
            ProblemLog::write("The write-ahead log of " + file.string() +
                              " can't be read whole; the database was copied with it to " +
                              logKept->string());
            StoreNotices::post(StoreNotices::Notice{
                .id = std::string(StoreNotices::database),
                .text = "Tovin couldn’t read the last changes to its task list (they are cut "
                        "short or damaged), so a task saved just before Tovin last closed may be "
                        "missing or out of date. It kept the list as it was as “" +
                        logKept->filename().string() + "” in " +
                        abbreviatingHome(logKept->parent_path().string()) + ".",
                .place = *logKept,
            });
        }
        return database;
    } catch (const Failure& failure) {
        problem = databaseProblem(failure);
        ProblemLog::write("The database " + file.string() +
                          " could not be opened: " + failure.description());
        if (failure.damaged()) {
            try {
                const fs::path aside = moveAsideWithCompanions(file);
                auto fresh = std::make_shared<Database>(file);
                fresh->keepsDamaged_ = true;
                sayKeptAside(problem, aside);
                return fresh;
            } catch (const FileError& error) {
                problem = files::writeProblem(error);
            } catch (const std::exception& error) {
                problem = error.what();
            }
        } else if (isWriteTrouble(failure.code())) {
            // Most often a full disk: SQLite has no room for its shared index. The tasks already
            // stored are read all the same, and saved again as soon as there is room.
            if (diskIsFull(file.parent_path())) {
                problem = "there isn’t enough space on " + files::volumeName(file);
            }
            std::error_code error;
            if (fs::file_size(file, error) > 0 && !error) {
                try {
                    auto kept = std::shared_ptr<Database>(new Database(file, Exclusive{}));
                    kept->keepsDamaged_ = true;
                    kept->sayUnsaved(problem);
                    return kept;
                } catch (const std::exception& again) {
                    ProblemLog::write(
                        "The database " + file.string() +
                        " could not be opened for this process alone either: " + again.what());
                }
            }
        }
    } catch (const FileError& error) {
        problem = files::writeProblem(error);
    } catch (const std::exception& error) {
        problem = error.what();
    }
    return keepingNothing(file, problem);
}

std::shared_ptr<Database> Database::keepingNothing(const fs::path& file,
                                                   const std::string& problem) {
    // A list that can be read but not written (a read-only folder or disk, a file of another
    // owner) is shown all the same, from a copy in memory: the person sees every earlier task,
    // and is told that nothing new is kept.
    std::error_code error;
    if (fs::file_size(file, error) > 0 && !error) {
        try {
            auto read = readIntoMemory(file);
            ProblemLog::write("The database " + file.string() +
                              " can't be written; it was read into memory");
            sayNothingKept("Tovin can’t save to its task list (" + problem +
                               "). It shows the tasks it holds, but keeps nothing new: this "
                               "run’s tasks and changes are lost when Tovin quits.",
                           file.parent_path());
            return read;
        } catch (const std::exception& again) {
            ProblemLog::write("The database " + file.string() +
                              " could not be read into memory either: " + again.what());
        }
    }
    sayNothingKept("Tovin can’t keep its task list (" + problem +
                       "). This run’s tasks stay until Tovin quits.",
                   file.parent_path());
    return inMemory();
}

std::shared_ptr<Database> Database::readIntoMemory(const fs::path& file) {
    // SQLite reads a log only with its shared index beside it, which a folder that can't be
    // written has no room for: the file and its log are read from a private copy, gone at once.
    std::string pattern = (fs::temp_directory_path() / "tovin-read-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("can’t make a private folder", fs::temp_directory_path(),
                                   std::error_code(errno, std::generic_category()));
    }
    const fs::path folder = pattern;
    struct Removed {
        fs::path folder;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removed{folder};
    const fs::path copy = folder / file.filename();
    fs::copy_file(file, copy);
    if (std::error_code none; fs::exists(file.string() + "-wal", none)) {
        fs::copy_file(file.string() + "-wal", copy.string() + "-wal");
    }
    auto memory = inMemory();
    Database source(copy);
    sqlite3_backup* backup = sqlite3_backup_init(memory->handle_, "main", source.handle_, "main");
    if (backup == nullptr) {
        throw Failure(memory->message(), sqlite3_errcode(memory->handle_) & 0xff);
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        throw Failure(sqlite3_errstr(stepped), stepped & 0xff);
    }
    return memory;
}

void Database::sayNothingKept(const std::string& text, const fs::path& folder) {
    // One notice for the state the list is in: one said while it was being opened (a write that
    // found no room) is replaced, not shown beside it.
    StoreNotices::clear(StoreNotices::database);
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::unsavedTasks),
        .text = text,
        .place = folder,
    });
}

fs::path Database::moveAsideWithCompanions(const fs::path& file) {
    const fs::path aside = files::moveAside(file);
    for (const char* companion : {"-wal", "-shm"}) {
        const std::string from = file.string() + companion;
        const std::string to = aside.string() + companion;
        ::rename(from.c_str(), to.c_str());
    }
    return aside;
}

fs::path Database::copyAsideWithLog(const fs::path& file) {
    // The name is taken by an empty file first, so no other copy can land on it.
    const fs::path aside = files::copyAside(file, "");
    try {
        fs::copy_file(file, aside, fs::copy_options::overwrite_existing);
        const fs::path log = aside.string() + "-wal";
        fs::copy_file(file.string() + "-wal", log);
        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
    } catch (...) {
        std::error_code ignored;
        fs::remove(aside.string() + "-wal", ignored);
        fs::remove(aside, ignored);
        throw;
    }
    return aside;
}

void Database::sayKeptAside(const std::string& problem, const fs::path& aside) {
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::database),
        .text = "Tovin couldn’t read its task list (" + problem + "), so it kept it as “" +
                aside.filename().string() + "” in " +
                abbreviatingHome(aside.parent_path().string()) + " and started a new one.",
        .place = aside,
    });
}

void Database::sayUnsaved(const std::string& problem) const {
    unsaved_.store(true);
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::unsavedTasks),
        .text = "Tovin can’t save your tasks: " + problem +
                ". They stay until Tovin quits, and are saved as soon as there is room.",
        .place = file_->parent_path(),
    });
}

void Database::replaceIfDamaged() {
    if (!damagedFound_.load() || handle_ == nullptr || !file_ ||
        sqlite3_get_autocommit(handle_) == 0) {
        return;
    }
    damagedFound_.store(false);
    const fs::path file = *file_;
    std::string problem = "it is damaged";
    ProblemLog::write("The database " + file.string() + " turned out damaged while in use");
    // The files are set aside exactly as they are: nothing is checkpointed into the damaged file.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
    try {
        const fs::path aside = moveAsideWithCompanions(file);
        open(file);
        sayKeptAside(problem, aside);
        return;
    } catch (const FileError& error) {
        problem = files::writeProblem(error);
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (handle_ == nullptr) {
        open(std::nullopt);
    }
    sayNothingKept("Tovin can’t keep its task list (" + problem +
                       "). This run’s tasks stay until Tovin quits.",
                   file.parent_path());
}

void Database::open(const std::optional<fs::path>& file) {
    std::string path = ":memory:";
    if (file) {
        if (const fs::path folder = file->parent_path(); !folder.empty()) {
            files::createPrivateDirectories(folder);
            // The app's data folder may have been made earlier with a wider mode; a database
            // elsewhere (a test's, a shared folder) leaves its folder alone.
            if (isAppDataFolder(folder)) {
                ::chmod(folder.c_str(), 0700);
            }
        }
        refuseNonFile(*file);
        // Nothing reads the whole file before the window: a damaged one is found where a
        // statement fails on it (see replaceIfDamaged); only a file cut short is found here, from
        // its header alone.
        refuseCutShort(*file);
        createPrivateFile(*file);
        path = file->string();
    }

    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (const int opened = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
        opened != SQLITE_OK) {
        const std::string description = handle != nullptr ? sqlite3_errmsg(handle) : "can't open";
        sqlite3_close_v2(handle);
        throw Failure(description, opened & 0xff);
    }
    handle_ = handle;

    opening_ = true;
    try {
        if (exclusive_) {
            // Before the journal is first touched: the log's index then lives in this process's
            // memory, not in a "-shm" file a full disk has no room for.
            execute("PRAGMA locking_mode = EXCLUSIVE");
        }
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        execute("PRAGMA foreign_keys = ON");
        sqlite3_busy_timeout(handle_, 2000);
        if (file) {
            restrictCompanionFiles(*file);
        }
        migrate();
    } catch (...) {
        opening_ = false;
        close();
        throw;
    }
    opening_ = false;
}

void Database::migrate() {
    const std::vector<Row> rows = query("PRAGMA user_version");
    if (!rows.empty() && !rows.front().empty()) {
        // A newer schema than ours is left exactly as it is.
        if (const auto version = rows.front().front().int_(); version && *version > 0) {
            return;
        }
    }
    transaction([&] {
        for (const std::string_view statement : schemaVersion1) {
            execute(statement);
        }
    });
}

void Database::writeBlob(std::string_view table, std::string_view column, std::int64_t rowid,
                         std::string_view bytes) {
    std::lock_guard lock(mutex_);
    replaceIfDamaged();
    const std::string tableName(table);
    const std::string columnName(column);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(handle_, "main", tableName.c_str(), columnName.c_str(), rowid, 1,
                          &blob) != SQLITE_OK) {
        const Failure failed = failure(blobWrite, nullptr);
        sqlite3_blob_close(blob);
        throw failed;
    }
    if (static_cast<std::size_t>(sqlite3_blob_bytes(blob)) != bytes.size()) {
        sqlite3_blob_close(blob);
        throw Failure("The value to write is not the size of the stored blob.", SQLITE_MISUSE);
    }
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t count = std::min(piece, bytes.size() - at);
        if (sqlite3_blob_write(blob, bytes.data() + at, static_cast<int>(count),
                               static_cast<int>(at)) != SQLITE_OK) {
            const Failure failed = failure(blobWrite, nullptr);
            sqlite3_blob_close(blob);
            throw failed;
        }
    }
    if (sqlite3_blob_close(blob) != SQLITE_OK) {
        throw failure(blobWrite, nullptr);
    }
}

void Database::releaseCache() noexcept {
    std::lock_guard lock(mutex_);
    if (handle_ != nullptr) {
        sqlite3_db_release_memory(handle_);
    }
}

void Database::close() noexcept {
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (handle_ != nullptr) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

// ---- Statements --------------------------------------------------------------------------------

std::string Database::message() const {
    return sqlite3_errmsg(handle_);
}

Database::Failure Database::failure(std::string_view sql, sqlite3_stmt* statement) const {
    Failure failed(message(), sqlite3_errcode(handle_) & 0xff);
    if (file_ && !opening_ && isWriteTrouble(failed.code()) && isWriteStatement(sql, statement)) {
        sayUnsaved(failed.code() == SQLITE_FULL
                       ? "there isn’t enough space on " + files::volumeName(*file_)
                       : "“" + abbreviatingHome(file_->string()) + "” can’t be written (" +
                             failed.description() + ")");
    }
    if (keepsDamaged_ && failed.damaged()) {
        // Set aside before the next statement (replaceIfDamaged), once this one has let go.
        damagedFound_.store(true);
    }
    return failed;
}

void Database::noteWritten(std::string_view sql, sqlite3_stmt* statement) const {
    // Only a write that is on disk (committed, or outside any transaction) ends the trouble.
    if (unsaved_.load() && isWriteStatement(sql, statement) &&
        sqlite3_get_autocommit(handle_) != 0 && unsaved_.exchange(false)) {
        StoreNotices::clear(StoreNotices::unsavedTasks);
    }
}

sqlite3_stmt* Database::prepare(std::string_view sql, const std::vector<Value>& values) {
    std::string key(sql);
    sqlite3_stmt* statement = nullptr;
    if (const auto cached = statements_.find(key); cached != statements_.end()) {
        statement = cached->second;
    } else {
        const int length = checkedLength(sql.size(), 0);
        const int result = sqlite3_prepare_v3(handle_, sql.data(), length,
                                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (result != SQLITE_OK || statement == nullptr) {
            const Failure failed = failure(sql, nullptr);
            sqlite3_finalize(statement);
            throw failed;
        }
        statements_.emplace(std::move(key), statement);
    }

    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int parameter = static_cast<int>(i + 1);
        const auto& storage = values[i].storage_;
        int result = SQLITE_OK;
        if (const auto* whole = std::get_if<std::int64_t>(&storage)) {
            result = sqlite3_bind_int64(statement, parameter, *whole);
        } else if (const auto* real = std::get_if<double>(&storage)) {
            result = sqlite3_bind_double(statement, parameter, *real);
        } else if (const auto* text = std::get_if<std::string>(&storage)) {
            // With its length, so text holding a NUL is stored whole.
            result = sqlite3_bind_text(statement, parameter, text->data(),
                                       checkedLength(text->size(), parameter), SQLITE_STATIC);
        } else if (const auto* blob = std::get_if<Bytes>(&storage)) {
            // A blob without data would bind NULL; an empty one must stay an empty blob.
            result = blob->empty()
                         ? sqlite3_bind_zeroblob(statement, parameter, 0)
                         : sqlite3_bind_blob(statement, parameter, blob->data(),
                                             checkedLength(blob->size(), parameter), SQLITE_STATIC);
        } else {
            result = sqlite3_bind_null(statement, parameter);
        }
        if (result != SQLITE_OK) {
            throw failure(sql, nullptr);
        }
    }
    return statement;
}

Database::Row Database::readRow(sqlite3_stmt* statement) const {
    const int columns = sqlite3_column_count(statement);
    Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                row.push_back(Value::int_(sqlite3_column_int64(statement, column)));
                break;
            case SQLITE_FLOAT:
                row.push_back(Value::real(sqlite3_column_double(statement, column)));
                break;
            case SQLITE_TEXT: {
                // By its byte count, not up to a NUL, so nothing stored is cut off.
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                const int length = sqlite3_column_bytes(statement, column);
                if (text == nullptr && sqlite3_errcode(handle_) == SQLITE_NOMEM) {
                    throw Failure(message());
                }
                row.push_back(Value::text(text != nullptr ? std::string(text, length) : ""));
                break;
            }
            case SQLITE_BLOB: {
                const auto* data =
                    static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
                const int length = sqlite3_column_bytes(statement, column);
                if (data == nullptr && length > 0) {
                    throw Failure(message());
                }
                row.push_back(Value::blob(data != nullptr ? Bytes(data, data + length) : Bytes{}));
                break;
            }
            default:
                row.push_back(Value::null());
                break;
        }
    }
    return row;
}

void Database::execute(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(mutex_);
    replaceIfDamaged();
    sqlite3_stmt* statement = prepare(sql, values);
    ResetOnExit reset(statement);
    const int result = sqlite3_step(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        throw failure(sql, statement);
    }
    noteWritten(sql, statement);
}

std::vector<Database::Row> Database::query(std::string_view sql, const std::vector<Value>& values) {
    std::lock_guard lock(mutex_);
    replaceIfDamaged();
    sqlite3_stmt* statement = prepare(sql, values);
    ResetOnExit reset(statement);
    std::vector<Row> rows;
    int result = SQLITE_OK;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.push_back(readRow(statement));
    }
    if (result != SQLITE_DONE) {
        throw failure(sql, statement);
    }
    noteWritten(sql, statement);
    return rows;
}

void Database::queryEach(std::string_view sql, const std::vector<Value>& values,
                         const std::function<void(const Columns&)>& each) {
    std::lock_guard lock(mutex_);
    replaceIfDamaged();
    sqlite3_stmt* statement = prepare(sql, values);
    ResetOnExit reset(statement);
    const Columns columns(*this, statement);
    int result = SQLITE_OK;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        each(columns);
    }
    if (result != SQLITE_DONE) {
        throw failure(sql, statement);
    }
}

std::size_t Database::Columns::size() const {
    return static_cast<std::size_t>(sqlite3_column_count(statement_));
}

Database::Value::Kind Database::Columns::kind(std::size_t column) const {
    switch (sqlite3_column_type(statement_, static_cast<int>(column))) {
        case SQLITE_INTEGER:
            return Value::Kind::int_;
        case SQLITE_FLOAT:
            return Value::Kind::real;
        case SQLITE_TEXT:
            return Value::Kind::text;
        case SQLITE_BLOB:
            return Value::Kind::blob;
        default:
            return Value::Kind::null;
    }
}

std::string_view Database::Columns::text(std::size_t column) const {
    if (kind(column) != Value::Kind::text) {
        return {};
    }
    const auto* text =
        reinterpret_cast<const char*>(sqlite3_column_text(statement_, static_cast<int>(column)));
    if (text == nullptr && sqlite3_errcode(database_.handle_) == SQLITE_NOMEM) {
        throw Failure(database_.message());
    }
    // By its byte count, not up to a NUL, so nothing stored is cut off.
    return text == nullptr ? std::string_view()
                           : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(
                                                        statement_, static_cast<int>(column))));
}

std::span<const std::uint8_t> Database::Columns::blob(std::size_t column) const {
    if (kind(column) != Value::Kind::blob) {
        return {};
    }
    const auto* data =
        static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, static_cast<int>(column)));
    const int length = sqlite3_column_bytes(statement_, static_cast<int>(column));
    if (data == nullptr && length > 0) {
        throw Failure(database_.message());
    }
    return data == nullptr ? std::span<const std::uint8_t>()
                           : std::span<const std::uint8_t>(data, static_cast<std::size_t>(length));
}

std::optional<double> Database::Columns::real(std::size_t column) const {
    switch (kind(column)) {
        case Value::Kind::real:
        case Value::Kind::int_:
            return sqlite3_column_double(statement_, static_cast<int>(column));
        default:
            return std::nullopt;
    }
}

void Database::rollbackQuietly() noexcept {
    // The error that ended the transaction is the one worth reporting; a rollback that fails
    // (SQLite may already have rolled back on its own) adds nothing.
    try {
        execute("ROLLBACK");
    } catch (...) {
    }
}

// ---- Documents ---------------------------------------------------------------------------------

void Database::readDocument(std::string_view name, bool keepUnreadable,
                            const Decode& decode) noexcept {
    std::optional<UnreadableDocument> unreadable;
    try {
        unreadable = readDocumentLocked(name, keepUnreadable, decode);
    } catch (...) {
        // Reading a document never fails its caller (only running out of memory gets here).
    }
    if (unreadable) {
        // The one place where a document that failed to read is traced.
        try {
            reportUnreadable(*unreadable);
        } catch (...) {
        }
    }
}

std::optional<Database::UnreadableDocument> Database::readDocumentLocked(std::string_view name,
                                                                         bool keepUnreadable,
                                                                         const Decode& decode) {
    // Held from the read to the backup, so no save of another thread slips in between.
    std::lock_guard lock(mutex_);
    std::vector<Row> rows;
    try {
        rows = query(selectDocument, {Value::text(std::string(name))});
    } catch (const Failure& error) {
        if (!keepUnreadable) {
            return std::nullopt;
        }
        return UnreadableDocument{.name = std::string(name),
                                  .reason = error.description(),
                                  .backupFailure = "The stored body could not be read."};
    }
    if (rows.empty() || rows.front().empty()) {
        return std::nullopt;  // never written
    }
    const Value& body = rows.front().front();

    std::string reason = "The stored body is not a BLOB.";
    if (const auto* bytes = std::get_if<Bytes>(&body.storage_)) {
        try {
            const Json json = parseJson(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            decode(json, CodecOptions{});
            return std::nullopt;
        } catch (const std::exception& error) {
            reason = error.what();
        }
    }
    if (!keepUnreadable) {
        return std::nullopt;
    }

    UnreadableDocument unreadable{.name = std::string(name), .reason = std::move(reason)};
    try {
        unreadable.keptAs = keepBackup(unreadable.name, body);
    } catch (const std::exception& error) {
        unreadable.backupFailure = error.what();
    }
    return unreadable;
}

std::string Database::keepBackup(const std::string& name, const Value& body) {
    std::lock_guard lock(mutex_);
    return unreadable::keep(
        name,
        [&](const std::string& backup) -> std::optional<bool> {
            const std::vector<Row> rows = query(selectDocument, {Value::text(backup)});
            if (rows.empty()) {
                return std::nullopt;
            }
            return !rows.front().empty() && rows.front().front() == body;
        },
        [&](const std::string& backup) {
            execute(insertDocument, {Value::text(backup), body});
        });
}

void Database::writeDocument(std::string_view name, const Encode& encode) {
    // Documents are written as a coder with default settings writes them: keys in field order.
    const codec::FieldOrderScope fieldOrder;
    Json json;
    encode(json, CodecOptions{});
    const std::string text = dumpJson(fieldOrder.ordered(json));
    execute(upsertDocument,
            {Value::text(std::string(name)), Value::blob(Bytes(text.begin(), text.end()))});
}

void Database::writeDocumentKeepingUnreadable(std::string_view name, const Encode& encode,
                                              const Decode& decode) {
    std::optional<UnreadableDocument> unreadable;
    {
        std::lock_guard lock(mutex_);
        unreadable = readDocumentLocked(name, true, decode);
        if (!unreadable || !unreadable->backupFailure) {
            writeDocument(name, encode);
        }
    }
    if (unreadable) {
        try {
            reportUnreadable(*unreadable);
        } catch (...) {
        }
        if (unreadable->backupFailure) {
            throw Failure("The stored “" + unreadable->name +
                          "” could not be read or kept, so it was not replaced: " +
                          *unreadable->backupFailure);
        }
    }
}

void Database::setUnreadableDocumentHandler(UnreadableDocumentHandler handler) {
    std::lock_guard lock(unreadableHandlerMutex);
    unreadableHandler = std::move(handler);
}

}  // namespace tovin
