#include "TovinCore/Storage/Database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "Support/RecordedTrace.h"
#include "Support/TempDir.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

void PrintTo(const Database::Value& value, std::ostream* out) {
    switch (value.kind()) {
        case Database::Value::Kind::int_:
            *out << "int " << *value.int_();
            break;
        case Database::Value::Kind::real:
            *out << "real " << *value.real();
            break;
        case Database::Value::Kind::text:
            *out << "text \"" << *value.text() << "\" (" << value.text()->size() << " bytes)";
            break;
        case Database::Value::Kind::blob:
            *out << "blob of " << value.blob()->size() << " bytes";
            break;
        case Database::Value::Kind::null:
            *out << "null";
            break;
    }
}

namespace {

struct Note {
    std::string title;
    Date when = {};
    friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace

template <>
struct Codec<Note> {
    static void encode(Json& out, const Note& value, const CodecOptions& options) {
        ObjectWriter w(out, options);
        w.required("title", value.title);
        w.required("when", value.when);
    }
    static Note decode(const Json& in, const CodecOptions& options) {
        ObjectReader r(in, options);
        return Note{.title = r.required<std::string>("title"), .when = r.required<Date>("when")};
    }
};

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Value = Database::Value;

Value text(std::string value) {
    return Value::text(std::move(value));
}
Value blob(std::string_view value) {
    return Value::blob(Bytes(value.begin(), value.end()));
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << "no file at " << path;
        return 0;
    }
    return info.st_mode & 0777;
}

std::vector<std::string> schemaObjects(Database& database) {
    std::vector<std::string> objects;
    for (const auto& row : database.query("SELECT type, name FROM sqlite_master ORDER BY name")) {
        objects.push_back(*row[0].text() + " " + *row[1].text());
    }
    return objects;
}

const std::vector<std::string> fullSchema{"table documents", "table memory", "table recipes",
                                          "table tasks", "index tasks_created"};

std::int64_t userVersion(Database& database) {
    return *database.query("PRAGMA user_version").at(0).at(0).int_();
}

// A mask that would leave new files and folders readable by everyone, so the modes seen come
// from the database itself.
class OpenUmask {
  public:
    OpenUmask() : previous_(::umask(0)) {}
    ~OpenUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

// Runs `body` in a child process with a mount namespace of its own, so that it can be given a
// read-only folder or a full disk without touching the machine's. `body` answers what went wrong,
// or nothing. Skips the test where no namespace can be made.
void inMountNamespace(const std::function<std::optional<std::string>()>& body) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        const auto say = [&](std::string_view text, int code) {
            (void)!::write(pipeEnds[1], text.data(), text.size());
            ::_exit(code);
        };
        const bool root = ::geteuid() == 0;
        if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            say("no mount namespace here", 77);
        }
        try {
            const std::optional<std::string> wrong = body();
            say(wrong.value_or(""), wrong ? 1 : 0);
        } catch (const std::exception& error) {
            say(std::string("threw: ") + error.what(), 1);
        }
    }
    ::close(pipeEnds[1]);
    std::string said;
    char chunk[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        said.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << said;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
}

// ---- Opening and migrating ---------------------------------------------------------------------

TEST(DatabaseOpenTest, NewFileIsPrivateAndGetsSchemaVersion1) {
    test::TempDir dir;
    const fs::path file = dir / "Support/Tovin/tovin.sqlite";
    OpenUmask umask;

    Database database(file);

    EXPECT_EQ(database.openedFile(), file);
    EXPECT_EQ(schemaObjects(database), fullSchema);
    EXPECT_EQ(userVersion(database), 1);
    EXPECT_EQ(modeOf(dir / "Support"), 0700);
    EXPECT_EQ(modeOf(dir / "Support/Tovin"), 0700);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(dir / "Support/Tovin/tovin.sqlite-wal"), 0600);
    EXPECT_EQ(modeOf(dir / "Support/Tovin/tovin.sqlite-shm"), 0600);
    EXPECT_EQ(*database.query("PRAGMA journal_mode").at(0).at(0).text(), "wal");
    EXPECT_EQ(database.query("PRAGMA foreign_keys").at(0).at(0), Value::int_(1));
    EXPECT_EQ(database.query("PRAGMA synchronous").at(0).at(0), Value::int_(1));  // NORMAL
}

TEST(DatabaseOpenTest, SchemaIsStoredAsWritten) {
    auto database = Database::inMemory();
    const auto rows = database->query(
        "SELECT sql FROM sqlite_master WHERE name IN ('tasks', 'memory') ORDER BY name");
    EXPECT_THAT(rows, ElementsAre(ElementsAre(text("CREATE TABLE memory (\n"
                                                   "    collection TEXT NOT NULL,\n"
                                                   "    id TEXT NOT NULL,\n"
                                                   "    scope TEXT NOT NULL,\n"
                                                   "    text TEXT NOT NULL,\n"
                                                   "    vector BLOB NOT NULL,\n"
                                                   "    updated REAL NOT NULL,\n"
                                                   "    PRIMARY KEY (collection, id)\n"
                                                   ") WITHOUT ROWID")),
                                  ElementsAre(text("CREATE TABLE tasks (\n"
                                                   "    id TEXT PRIMARY KEY NOT NULL,\n"
                                                   "    created REAL NOT NULL,\n"
                                                   "    body BLOB NOT NULL\n"
                                                   ") WITHOUT ROWID"))));
}

TEST(DatabaseOpenTest, CurrentOrNewerVersionIsNotMigratedAgain) {
    for (const std::int64_t version : {1, 7}) {
        SCOPED_TRACE(version);
        test::TempDir dir;
        const fs::path file = dir / "tovin.sqlite";
        {
            Database database(file);
            database.execute("DROP TABLE recipes");
            database.execute("PRAGMA user_version = " + std::to_string(version));
        }
        Database reopened(file);
        EXPECT_EQ(schemaObjects(reopened),
                  (std::vector<std::string>{"table documents", "table memory", "table tasks",
                                            "index tasks_created"}));
        EXPECT_EQ(userVersion(reopened), version);
    }
}

TEST(DatabaseOpenTest, Version0FileKeepsItsRowsAndGainsTheMissingTables) {
    test::TempDir dir;
    const fs::path file = dir / "tovin.sqlite";
    {
        Database database(file);
        database.setDocument("projects", Note{.title = "kept", .when = Date(5)});
        database.execute("DROP TABLE memory");
        database.execute("DROP INDEX tasks_created");
        database.execute("PRAGMA user_version = 0");
    }
    Database reopened(file);
    EXPECT_EQ(schemaObjects(reopened), fullSchema);
    EXPECT_EQ(userVersion(reopened), 1);
    EXPECT_EQ(reopened.document<Note>("projects"), (Note{.title = "kept", .when = Date(5)}));
}

TEST(DatabaseOpenTest, OpenFailures) {
    test::TempDir dir;
    OpenUmask umask;
    fs::create_directory(dir / "folder");
    try {
        Database database(dir / "folder");
        FAIL() << "a folder opened as a database";
    } catch (const Database::Failure& failure) {
        EXPECT_EQ(failure.description(), "a folder is where the database should be");
        EXPECT_TRUE(failure.damaged());
    }

    std::ofstream(dir / "plain") << "x";
    EXPECT_THROW(Database(dir / "plain/Tovin/tovin.sqlite"), FileError);
}

// What may lie where the database should be after a crash, a full disk or a mistake by hand. Each
// is moved aside whole (with its companions), never deleted, a fresh database takes its place and
// the person is told where the old one went.
TEST(DatabaseOpenTest, ADamagedDatabaseIsMovedAsideAndAFreshOneStarts) {
    const auto written = [](const fs::path& file) {
        Database database(file);
        for (int i = 0; i < 200; ++i) {
            database.execute(
                "INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                {text("T" + std::to_string(i)), Value::real(i), blob(std::string(2000, 'x'))});
        }
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Found by the statement that reads the damage rather than at the open, which reads only
        // the file's header: that statement fails, and the next one runs on a fresh file.
        bool foundInUse = false;
    };
    const std::vector<Case> cases{
        {"cut short",
         [&](const fs::path& file) {
             written(file);
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
        {"bytes flipped inside its pages",
         [&](const fs::path& file) {
             written(file);
             std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
             for (std::streamoff at = 4096; at < 40 * 4096; at += 4096) {
                 bytes.seekp(at);
                 bytes.write("\xff\xff\xff\xff", 4);
             }
         },
         true},
        {"not a database at all",
         [](const fs::path& file) { std::ofstream(file) << std::string(100000, 'r'); }},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
        {"a link to /dev/zero",
         [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreNotices::reset();
        test::TempDir dir;
        const fs::path file = dir / "tovin.sqlite";
        c.make(file);

        const auto database = Database::openKeepingDamaged(file);
        ASSERT_EQ(database->openedFile(), file);
        if (c.foundInUse) {
            EXPECT_FALSE(StoreNotices::find(StoreNotices::database));
            try {
                (void)database->query("SELECT count(*), sum(length(body)) FROM tasks");
                ADD_FAILURE() << "the damaged pages read";
            } catch (const Database::Failure& failure) {
                EXPECT_TRUE(failure.damaged()) << failure.description();
            }
            EXPECT_EQ(database->query("SELECT count(*) FROM tasks").at(0).at(0).int_(), 0);
        }
        database->setDocument("projects", Note{.title = "after", .when = Date(1)});
        EXPECT_EQ(database->document<Note>("projects")->title, "after");

        const auto notice = StoreNotices::find(StoreNotices::database);
        ASSERT_TRUE(notice && notice->place);
        EXPECT_THAT(notice->text, HasSubstr("kept it as “" + notice->place->filename().string()));
        EXPECT_THAT(notice->place->filename().string(), ::testing::StartsWith("tovin.sqlite.bad-"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(*notice->place)));
    }
}

// A crash leaves the last changes in the write-ahead log. Where some of them are damaged, SQLite
// reads the log up to the first bad frame and drops the rest at the next write: the list as it
// stood (the file and its log) is copied aside first and the person told, and the run goes on
// with what reads. An intact log is read whole and says nothing.
TEST(DatabaseOpenTest, ADamagedLogIsKeptWithItsFileAndSaid) {
    test::TempDir written;
    const fs::path source = written / "tovin.sqlite";
    Database writer(source);
    writer.query("PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < 50; ++i) {
        writer.execute(
            "INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
            {text("T" + std::to_string(i)), Value::real(i), blob(std::string(300, 'x'))});
    }
    const auto logSize = fs::file_size(source.string() + "-wal");
    struct Case {
        const char* name;
        std::optional<std::streamoff> flipAt;  // none: the log as written
        std::int64_t rowsRead;
    };
    const std::vector<Case> cases{
        {"intact", std::nullopt, 50},
        {"last change hit", static_cast<std::streamoff>(logSize) - 100, 49},
        {"a change in the middle hit", static_cast<std::streamoff>(logSize) / 2, -1},
        {"header hit", 20, 0},
        // The first salt of the last frame: the frame reads as neither this run's nor an earlier.
        {"a salt of the last change hit", static_cast<std::streamoff>(logSize) - 4096 - 24 + 8, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreNotices::reset();
        test::TempDir dir;
        const fs::path file = dir / "tovin.sqlite";
        // As a crash leaves them: the file and its log, copied while the connection is open.
        fs::copy_file(source, file);
        fs::copy_file(source.string() + "-wal", file.string() + "-wal");
        if (c.flipAt) {
            std::fstream bytes(file.string() + "-wal",
                               std::ios::in | std::ios::out | std::ios::binary);
            bytes.seekg(*c.flipAt);
            const char was = static_cast<char>(bytes.get());
            bytes.seekp(*c.flipAt);
            bytes.put(static_cast<char>(~was));
        }
        const std::optional<std::string> damagedLog =
            c.flipAt ? files::readFile(file.string() + "-wal") : std::nullopt;

        const auto database = Database::openKeepingDamaged(file);
        ASSERT_EQ(database->openedFile(), file);
        const std::int64_t rows = *database->query("SELECT count(*) FROM tasks").at(0).at(0).int_();
        if (c.rowsRead >= 0) {
            EXPECT_EQ(rows, c.rowsRead);
        } else {
            EXPECT_LT(rows, 50);
        }
        const auto notice = StoreNotices::find(StoreNotices::database);
        if (!c.flipAt) {
            EXPECT_FALSE(notice);
            continue;
        }
        ASSERT_TRUE(notice && notice->place);
        EXPECT_THAT(notice->text, HasSubstr("couldn’t read the last changes to its task list"));
        EXPECT_THAT(notice->place->filename().string(), ::testing::StartsWith("tovin.sqlite.bad-"));
        // The copy holds what the damaged log held, and its file reads as it did before.
        EXPECT_EQ(files::readFile(notice->place->string() + "-wal"), damagedLog);
        EXPECT_EQ(modeOf(*notice->place), 0600);
        // Later work lands in the file the run goes on with.
        database->execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                          {text("after"), Value::real(99), blob("x")});
        EXPECT_EQ(*database->query("SELECT count(*) FROM tasks").at(0).at(0).int_(), rows + 1);
    }
}

// A crash or a full disk can leave the log cut anywhere. SQLite applies it up to the last whole
// transaction before the cut and drops the rest at the next write; wherever that loses something
// (a cut inside a frame, or at a frame's edge inside a transaction) the file and its log are
// copied aside first and said once, in a notice and in the problem log. A cut at a transaction's
// edge leaves a log that reads whole, and says nothing.
TEST(DatabaseOpenTest, ALogCutAnywhereIsKeptUnlessItEndsAtACommit) {
    test::TempDir home;
    const AppPaths::Override paths(AppPaths::underHome(home.path()));
    test::TempDir written;
    const fs::path source = written / "tovin.sqlite";
    Database writer(source);
    // The log holds the tasks alone, one transaction each, some of them more than a page long.
    writer.query("PRAGMA wal_checkpoint(TRUNCATE)");
    writer.query("PRAGMA wal_autocheckpoint = 0");
    constexpr int tasks = 12;
    for (int i = 0; i < tasks; ++i) {
        writer.execute(
            "INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
            {text("T" + std::to_string(i)), Value::real(i), blob(std::string(i % 3 * 3000, 'x'))});
    }
    const std::string log = *files::readFile(source.string() + "-wal");
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(log[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 3]));
    };
    const std::size_t frameSize = 24 + word(8);
    ASSERT_EQ((log.size() - 32) % frameSize, 0U);
    const std::size_t frames = (log.size() - 32) / frameSize;
    ASSERT_GT(frames, static_cast<std::size_t>(tasks)) << "no transaction spans two frames";
    // Where each cut falls: the edge after `frame` frames, or `into` bytes into the next.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (std::size_t frame = 0; frame <= frames; ++frame) {
        cuts.emplace_back(frame, 0);
        if (frame < frames) {
            for (const std::size_t into : {std::size_t{10}, std::size_t{24}, frameSize - 1}) {
                cuts.emplace_back(frame, into);
            }
        }
    }
    cuts.emplace_back(0, 0);  // cut inside the header: a marker, made below
    for (std::size_t c = 0; c < cuts.size(); ++c) {
        const auto [frame, into] = cuts[c];
        const bool insideHeader = c + 1 == cuts.size();
        const std::size_t length = insideHeader ? 20 : 32 + frame * frameSize + into;
        // The tasks whose commit lies before the cut, and whether the cut is a commit's edge.
        std::int64_t committed = 0;
        bool atCommit = frame == frames && into == 0;
        for (std::size_t f = 0; f < frame && !insideHeader; ++f) {
            if (word(32 + f * frameSize + 4) != 0) {
                ++committed;
                atCommit = into == 0 && f + 1 == frame;
            }
        }
        SCOPED_TRACE("cut at byte " + std::to_string(length) + " of " + std::to_string(log.size()));
        StoreNotices::reset();
        fs::remove(ProblemLog::file());
        test::TempDir dir;
        const fs::path file = dir / "tovin.sqlite";
        fs::copy_file(source, file);
        std::ofstream(file.string() + "-wal", std::ios::binary) << log.substr(0, length);

        const auto database = Database::openKeepingDamaged(file);
        ASSERT_EQ(database->openedFile(), file);
        EXPECT_EQ(*database->query("SELECT count(*) FROM tasks").at(0).at(0).int_(), committed);
        const auto notice = StoreNotices::find(StoreNotices::database);
        const std::string problems = files::readFile(ProblemLog::file()).value_or("");
        if (atCommit && !insideHeader) {
            EXPECT_FALSE(notice) << notice->text;
            EXPECT_EQ(problems, "");
            continue;
        }
        ASSERT_TRUE(notice && notice->place);
        EXPECT_THAT(notice->text, HasSubstr("a task saved just before Tovin last closed may be "
                                            "missing"));
        EXPECT_EQ(files::readFile(notice->place->string() + "-wal"), log.substr(0, length));
        EXPECT_EQ(files::readFile(*notice->place), files::readFile(source));
        EXPECT_THAT(problems, HasSubstr(notice->place->string()));
        // Said once: the copy's line and the notice's.
        EXPECT_EQ(std::ranges::count(problems, '\n'), 2) << problems;
        EXPECT_THAT(problems, HasSubstr("couldn’t read the last changes to its task list"));
    }
}

// A data folder that can't be written (a read-only disk, or a folder of another owner) still
// shows every task kept there, those of a log left by a crash too, and says once that nothing new
// is kept, under the notice the quit check asks about. Its files are left exactly as they were.
TEST(DatabaseOpenTest, AListThatCannotBeWrittenIsShownAndSaysNothingNewIsKept) {
    test::TempDir home;
    const AppPaths::Override paths(AppPaths::underHome(home.path()));
    test::TempDir dir;
    const fs::path folder = dir / "Tovin";
    const fs::path file = folder / "tovin.sqlite";
    {
        Database writer(file);
        writer.query("PRAGMA wal_autocheckpoint = 0");
        for (int i = 0; i < 5; ++i) {
            writer.execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                           {text("T" + std::to_string(i)), Value::real(i), blob("x")});
        }
        // As a crash leaves it: the last tasks in the log beside the file.
        fs::copy_file(file.string() + "-wal", dir / "log");
    }
    fs::rename(dir / "log", file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    const auto before = files::readFile(file);
    const auto logBefore = files::readFile(file.string() + "-wal");
    StoreNotices::reset();
    inMountNamespace([&]() -> std::optional<std::string> {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            return "the folder could not be made read-only";
        }
        const auto database = Database::openKeepingDamaged(file);
        const auto rows = database->query("SELECT id FROM tasks ORDER BY created");
        if (rows.size() != 5) {
            return "read " + std::to_string(rows.size()) + " tasks of 5";
        }
        database->execute("INSERT INTO tasks (id, created, body) VALUES ('new', 9, x'00')");
        const auto notices = StoreNotices::current();
        if (notices.size() != 1 || notices[0].id != StoreNotices::unsavedTasks ||
            notices[0].text.find("can’t be written (Read-only file system)") == std::string::npos ||
            notices[0].text.find("It shows the tasks it holds, but keeps nothing new") ==
                std::string::npos) {
            std::string said;
            for (const auto& notice : notices) {
                said += notice.id + ": " + notice.text + "\n";
            }
            return "said:\n" + said;
        }
        return std::nullopt;
    });
    EXPECT_EQ(files::readFile(file), before);
    EXPECT_EQ(files::readFile(file.string() + "-wal"), logBefore);
}

// A full disk at the first start: no list can be made, so the run keeps its tasks in memory and
// says that once, truly (not that they are saved as soon as there is room), where the quit check
// asks about it.
TEST(DatabaseOpenTest, AFullDiskAtTheFirstStartIsSaidOnceAndTruly) {
    test::TempDir home;
    const AppPaths::Override paths(AppPaths::underHome(home.path()));
    test::TempDir dir;
    StoreNotices::reset();
    inMountNamespace([&]() -> std::optional<std::string> {
        if (::mount("tovin-full", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            return "no small disk could be made";
        }
        {
            std::ofstream filler(dir / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {
                filler.flush();
            }
        }
        const auto database = Database::openKeepingDamaged(dir / "Tovin/tovin.sqlite");
        database->execute("INSERT INTO tasks (id, created, body) VALUES ('new', 9, x'00')");
        const auto notices = StoreNotices::current();
        if (notices.size() != 1 || notices[0].id != StoreNotices::unsavedTasks ||
            notices[0].text.find("there isn’t enough space on") == std::string::npos ||
            notices[0].text.find("This run’s tasks stay until Tovin quits.") == std::string::npos ||
            notices[0].text.find("as soon as there is room") != std::string::npos ||
            files::readFile(ProblemLog::file()).value_or("").find("as soon as there is room") !=
                std::string::npos) {
            std::string said;
            for (const auto& notice : notices) {
                said += notice.id + ": " + notice.text + "\n";
            }
            return "said:\n" + said;
        }
        return std::nullopt;
    });
}

// Where no database can be made, the run keeps its tasks in memory and says so.
TEST(DatabaseOpenTest, ADatabaseThatCannotBeMadeGivesWayToOneInMemory) {
    StoreNotices::reset();
    test::TempDir dir;
    std::ofstream(dir / "plain") << "x";
    const auto database = Database::openKeepingDamaged(dir / "plain/Tovin/tovin.sqlite");
    EXPECT_FALSE(database->openedFile());
    database->setDocument("projects", Note{.title = "this run", .when = Date(1)});
    EXPECT_EQ(database->document<Note>("projects")->title, "this run");
    EXPECT_FALSE(StoreNotices::find(StoreNotices::database));
    const auto notice = StoreNotices::find(StoreNotices::unsavedTasks);
    ASSERT_TRUE(notice);
    EXPECT_THAT(notice->text, HasSubstr("This run’s tasks stay until Tovin quits."));
    EXPECT_EQ(std::ifstream(dir / "plain").get(), 'x');
}

// A write the disk has no room for is said once, and the notice goes with the next write that
// lands. (The page limit stands in for a full disk: SQLite answers both the same way.)
TEST(DatabaseStatementTest, AFullDatabaseIsSaidUntilAWriteLandsAgain) {
    StoreNotices::reset();
    test::TempDir dir;
    Database database(dir / "tovin.sqlite");
    const auto pages = *database.query("PRAGMA page_count").at(0).at(0).int_();
    database.query("PRAGMA max_page_count = " + std::to_string(pages + 2));
    try {
        database.transaction([&] {
            database.execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                             {text("big"), Value::real(1), blob(std::string(200000, 'x'))});
        });
        FAIL() << "a write beyond the limit landed";
    } catch (const Database::Failure& failure) {
        EXPECT_EQ(failure.code(), 13);  // SQLITE_FULL
    }
    const auto notice = StoreNotices::find(StoreNotices::unsavedTasks);
    ASSERT_TRUE(notice);
    EXPECT_THAT(notice->text,
                HasSubstr("Tovin can’t save your tasks: there isn’t enough space on"));

    database.query("PRAGMA max_page_count = 1000000");
    database.transaction([&] {
        database.execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                         {text("small"), Value::real(1), blob("x")});
    });
    EXPECT_FALSE(StoreNotices::find(StoreNotices::unsavedTasks));
}

TEST(DatabaseOpenTest, ExistingFileIsMadePrivate) {
    test::TempDir dir;
    const fs::path file = dir / "tovin.sqlite";
    std::ofstream(file).close();
    fs::permissions(file, fs::perms::all);
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    Database database(file);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(dir.path()), 0750);  // not the app's folder: left as it was
}

TEST(DatabaseOpenTest, AnExistingAppDataFolderIsMadePrivate) {
    test::TempDir home;
    const AppPaths::Override paths(AppPaths::underHome(home.path()));
    const fs::path folder = AppPaths::current().applicationSupport();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    Database database(Database::file());
    EXPECT_EQ(modeOf(folder), 0700);
}

TEST(DatabaseOpenTest, InMemoryDatabasesHaveTheSchemaAndShareNothing) {
    auto first = Database::inMemory();
    auto second = Database::inMemory();
    EXPECT_EQ(first->openedFile(), std::nullopt);
    EXPECT_EQ(schemaObjects(*first), fullSchema);
    first->setDocument("taskMarks", Note{.title = "only here"});
    EXPECT_EQ(second->document<Note>("taskMarks"), std::nullopt);
}

TEST(DatabaseOpenTest, SharedDatabaseLivesInApplicationSupport) {
    const fs::path expected = fs::path(std::getenv("XDG_DATA_HOME")) / "Tovin/tovin.sqlite";
    EXPECT_EQ(Database::file(), expected);
    auto shared = Database::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Database::shared(), shared);
    EXPECT_EQ(shared->openedFile(), expected);
    EXPECT_EQ(modeOf(expected), 0600);
}

// ---- Statements --------------------------------------------------------------------------------

TEST(DatabaseStatementTest, ValuesComeBackAsStored) {
    auto database = Database::inMemory();
    database->execute("CREATE TABLE scratch (v)");
    const std::vector<Value> values{
        Value::int_(INT64_MIN),
        Value::int_(INT64_MAX),
        Value::real(-2.5),
        text(""),
        text("naïve ✓"),
        text(std::string("before\0after", 12)),  // a NUL inside must not cut the text short
        Value::blob({}),
        blob(std::string("\0\1\2", 3)),
        Value::null(),
    };
    for (const Value& value : values) {
        database->execute("DELETE FROM scratch");
        database->execute("INSERT INTO scratch (v) VALUES (?)", {value});
        EXPECT_THAT(database->query("SELECT v FROM scratch"), ElementsAre(ElementsAre(value)));
    }
}

TEST(DatabaseStatementTest, ValueAccessors) {
    EXPECT_EQ(Value::int_(3).real(), 3.0);
    EXPECT_EQ(Value::real(0.5).real(), 0.5);
    EXPECT_EQ(text("3").real(), std::nullopt);
    EXPECT_EQ(text("a").text(), "a");
    EXPECT_EQ(blob("a").text(), std::nullopt);
    EXPECT_EQ(blob("a").blob(), (Bytes{'a'}));
    EXPECT_EQ(text("a").blob(), std::nullopt);
    EXPECT_EQ(Value::null().real(), std::nullopt);
    EXPECT_NE(Value::int_(1), Value::real(1));
    EXPECT_NE(text("a"), blob("a"));
}

TEST(DatabaseStatementTest, ParametersWithoutValuesAreNullEvenAfterAnEarlierUse) {
    auto database = Database::inMemory();
    database->execute("CREATE TABLE pair (a, b)");
    const std::string insert = "INSERT INTO pair (a, b) VALUES (?, ?)";
    database->execute(insert, {Value::int_(1), text("one")});
    database->execute(insert, {Value::int_(2)});
    database->execute(insert);
    EXPECT_THAT(database->query("SELECT a, b FROM pair ORDER BY rowid"),
                ElementsAre(ElementsAre(Value::int_(1), text("one")),
                            ElementsAre(Value::int_(2), Value::null()),
                            ElementsAre(Value::null(), Value::null())));

    try {
        database->execute(insert, {Value::int_(3), text("three"), text("extra")});
        FAIL() << "a third value was accepted";
    } catch (const Database::Failure& failure) {
        EXPECT_EQ(failure.description(), "column index out of range");
    }
    EXPECT_EQ(database->query("SELECT count(*) FROM pair").at(0).at(0), Value::int_(3));
}

TEST(DatabaseStatementTest, RowsAndEmptyResults) {
    auto database = Database::inMemory();
    EXPECT_TRUE(database->query("SELECT name FROM documents").empty());
    EXPECT_NO_THROW(database->execute("PRAGMA user_version"));  // answers a row
    EXPECT_THAT(database->query("SELECT 1, 2.5, 'x', x'00', NULL"),
                ElementsAre(ElementsAre(Value::int_(1), Value::real(2.5), text("x"),
                                        blob(std::string("\0", 1)), Value::null())));
}

TEST(DatabaseStatementTest, FailuresCarrySQLiteMessagesAndLeaveStatementsUsable) {
    auto database = Database::inMemory();
    const auto failureOf = [&](const std::string& sql, const std::vector<Value>& values) {
        try {
            database->execute(sql, values);
        } catch (const Database::Failure& failure) {
            return failure.description();
        }
        return std::string("no failure");
    };
    EXPECT_THAT(failureOf("SELEC 1", {}), HasSubstr("syntax error"));
    EXPECT_EQ(failureOf("SELECT * FROM nowhere", {}), "no such table: nowhere");

    const std::string insert = "INSERT INTO recipes (key, body) VALUES (?, ?)";
    database->execute(insert, {text("a"), blob("1")});
    EXPECT_EQ(failureOf(insert, {text("a"), blob("2")}), "UNIQUE constraint failed: recipes.key");
    EXPECT_EQ(failureOf(insert, {text("b")}), "NOT NULL constraint failed: recipes.body");
    database->execute(insert, {text("b"), blob("2")});
    EXPECT_EQ(database->query("SELECT count(*) FROM recipes").at(0).at(0), Value::int_(2));
}

// ---- Transactions ------------------------------------------------------------------------------

struct BodyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::int64_t recipeCount(Database& database) {
    return *database.query("SELECT count(*) FROM recipes").at(0).at(0).int_();
}

void addRecipe(Database& database, const std::string& key) {
    database.execute("INSERT INTO recipes (key, body) VALUES (?, ?)", {text(key), blob("{}")});
}

TEST(DatabaseTransactionTest, CommitsAndReturnsTheBodysValue) {
    auto database = Database::inMemory();
    const int result = database->transaction([&] {
        addRecipe(*database, "a");
        addRecipe(*database, "b");
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(recipeCount(*database), 2);
}

TEST(DatabaseTransactionTest, ThrowingBodyRollsBackAndItsErrorComesOut) {
    auto database = Database::inMemory();
    addRecipe(*database, "before");
    EXPECT_THROW(database->transaction([&] {
        addRecipe(*database, "lost");
        throw BodyError("body failed");
    }),
                 BodyError);
    EXPECT_EQ(recipeCount(*database), 1);

    // The rollback finds no transaction and fails; that must not hide the body's own error.
    EXPECT_THROW(database->transaction([&] {
        database->execute("ROLLBACK");
        throw BodyError("body failed");
    }),
                 BodyError);
    database->transaction([&] { addRecipe(*database, "after"); });
    EXPECT_EQ(recipeCount(*database), 2);
}

TEST(DatabaseTransactionTest, FailedCommitRollsBackAndThrows) {
    auto database = Database::inMemory();
    database->execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    database->execute(
        "CREATE TABLE child (parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    try {
        database->transaction([&] {
            addRecipe(*database, "lost");
            database->execute("INSERT INTO child (parent) VALUES (7)");  // checked at commit
        });
        FAIL() << "the commit succeeded";
    } catch (const Database::Failure& failure) {
        EXPECT_EQ(failure.description(), "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(recipeCount(*database), 0);
    database->transaction([&] { addRecipe(*database, "next"); });
    EXPECT_EQ(recipeCount(*database), 1);
}

TEST(DatabaseTransactionTest, TransactionsDoNotNest) {
    auto database = Database::inMemory();
    try {
        database->transaction([&] {
            addRecipe(*database, "outer");
            database->transaction([&] { addRecipe(*database, "inner"); });
        });
        FAIL() << "a transaction nested";
    } catch (const Database::Failure& failure) {
        EXPECT_EQ(failure.description(), "cannot start a transaction within a transaction");
    }
    EXPECT_EQ(recipeCount(*database), 0);
}

TEST(DatabaseTransactionTest, ThreadsShareOneConnectionSafely) {
    auto database = Database::inMemory();
    constexpr int threads = 8;
    constexpr int rounds = 40;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    const std::string key = std::to_string(t) + "-" + std::to_string(i);
                    if (i % 2 == 0) {
                        addRecipe(*database, key);
                    } else {
                        database->transaction([&] {
                            addRecipe(*database, key + "a");
                            addRecipe(*database, key + "b");
                        });
                    }
                    database->setDocument("last-" + std::to_string(t), Note{.title = key});
                    recipeCount(*database);
                }
            });
        }
    }
    EXPECT_EQ(recipeCount(*database), threads * rounds / 2 * 3);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(database->document<Note>("last-" + std::to_string(t))->title,
                  std::to_string(t) + "-" + std::to_string(rounds - 1));
    }
}

// ---- Documents ---------------------------------------------------------------------------------

void storeRaw(Database& database, const std::string& name, const Value& body) {
    database.execute("INSERT INTO documents (name, body) VALUES (?, ?)", {text(name), body});
}

std::vector<Database::Row> documentRows(Database& database) {
    return database.query("SELECT name, body FROM documents ORDER BY name");
}

TEST(DatabaseDocumentTest, SetDocumentReplacesTheOneRowWithJsonBytes) {
    auto database = Database::inMemory();
    database->setDocument("routines", Note{.title = "first", .when = Date(1)});
    database->setDocument("routines", Note{.title = "later", .when = Date(12.5)});
    EXPECT_THAT(
        documentRows(*database),
        ElementsAre(ElementsAre(text("routines"), blob(R"({"title":"later","when":12.5})"))));
    EXPECT_EQ(database->document<Note>("routines"), (Note{.title = "later", .when = Date(12.5)}));
}

TEST(DatabaseDocumentTest, DocumentsAreWrittenInFieldOrder) {
    auto database = Database::inMemory();
    const TaskResult result{*Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                            TaskResult::Kind::file, "a.pdf", Url::parse("file:///tmp/a.pdf")};
    database->setDocument("results", std::vector<TaskResult>{result});
    EXPECT_THAT(documentRows(*database),
                ElementsAre(ElementsAre(text("results"),
                                        blob(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                             R"("kind":"file","title":"a.pdf",)"
                                             R"("location":"file:///tmp/a.pdf"}])"))));
    EXPECT_EQ(database->document<std::vector<TaskResult>>("results"),
              std::vector<TaskResult>{result});
}

TEST(DatabaseDocumentTest, SetDocumentThatCannotBeEncodedWritesNothing) {
    auto database = Database::inMemory();
    database->setDocument("n", Note{.title = "kept"});
    EXPECT_THROW(database->setDocument("n", std::vector<double>{std::nan("")}), EncodingError);
    EXPECT_EQ(database->document<Note>("n")->title, "kept");
}

TEST(DatabaseDocumentTest, UnreadableDocumentsReadAsNothing) {
    const std::vector<std::pair<std::string, Value>> cases{
        {"stored as text", text(R"({"title":"x","when":1})")},
        {"not JSON", blob("{")},
        {"another shape", blob(R"({"title":"x"})")},
    };
    auto database = Database::inMemory();
    EXPECT_EQ(database->document<Note>("never written"), std::nullopt);
    for (const auto& [name, body] : cases) {
        storeRaw(*database, name, body);
        EXPECT_EQ(database->document<Note>(name), std::nullopt) << name;
    }
    EXPECT_EQ(documentRows(*database).size(), cases.size());  // nothing was added beside them
}

// Collects what the database reports, for the length of one test.
class UnreadableReports {
  public:
    UnreadableReports() {
        Database::setUnreadableDocumentHandler(
            [this](const Database::UnreadableDocument& document) { reports.push_back(document); });
    }
    ~UnreadableReports() { Database::setUnreadableDocumentHandler(nullptr); }

    std::vector<Database::UnreadableDocument> reports;
};

TEST(DatabaseDocumentTest, UnreadableBodyIsKeptBeforeItCanBeOverwritten) {
    const test::RecordedTrace trace;
    UnreadableReports seen;
    auto database = Database::inMemory();
    const Value first = blob(R"({"title":7})");
    storeRaw(*database, "taskMarks", first);

    EXPECT_EQ(database->documentKeepingUnreadable<Note>("taskMarks"), std::nullopt);
    ASSERT_EQ(seen.reports.size(), 1u);
    EXPECT_EQ(seen.reports[0].name, "taskMarks");
    EXPECT_EQ(seen.reports[0].keptAs, "taskMarks.unreadable");
    EXPECT_EQ(seen.reports[0].backupFailure, std::nullopt);
    EXPECT_FALSE(seen.reports[0].reason.empty());

    // Reading the same body again keeps no second copy.
    EXPECT_EQ(database->documentKeepingUnreadable<Note>("taskMarks"), std::nullopt);
    EXPECT_EQ(seen.reports.at(1).keptAs, "taskMarks.unreadable");

    // The caller saves over it; its next failure must not replace the first backup.
    database->setDocument("taskMarks", Note{.title = "saved"});
    database->execute("UPDATE documents SET body = ? WHERE name = ?",
                      {text("broken"), text("taskMarks")});
    EXPECT_EQ(database->documentKeepingUnreadable<Note>("taskMarks"), std::nullopt);
    EXPECT_EQ(seen.reports.at(2).keptAs, "taskMarks.unreadable.2");

    EXPECT_THAT(documentRows(*database),
                ElementsAre(ElementsAre(text("taskMarks"), text("broken")),
                            ElementsAre(text("taskMarks.unreadable"), first),
                            ElementsAre(text("taskMarks.unreadable.2"), text("broken"))));
    // A handler sees the reports, and the trace has them all the same.
    const auto traced = trace.events("storage.document.unreadable");
    ASSERT_EQ(traced.size(), 3u);
    EXPECT_EQ(traced[2]["keptAs"], "taskMarks.unreadable.2");
}

TEST(DatabaseDocumentTest, ReadableOrMissingDocumentsKeepNothing) {
    UnreadableReports seen;
    auto database = Database::inMemory();
    EXPECT_EQ(database->documentKeepingUnreadable<Note>("routines"), std::nullopt);
    database->setDocument("routines", Note{.title = "fine"});
    EXPECT_EQ(database->documentKeepingUnreadable<Note>("routines")->title, "fine");
    EXPECT_TRUE(seen.reports.empty());
    EXPECT_EQ(documentRows(*database).size(), 1u);
}

TEST(DatabaseDocumentTest, SavingOverAnUnreadableBodyKeepsItOrReplacesNothing) {
    UnreadableReports seen;
    auto database = Database::inMemory();
    const Value broken = blob(R"({"title":7})");
    storeRaw(*database, "routines", broken);

    database->setDocumentKeepingUnreadable("routines", Note{.title = "new"});
    EXPECT_EQ(database->document<Note>("routines")->title, "new");
    EXPECT_EQ(seen.reports.at(0).keptAs, "routines.unreadable");

    // When the backup cannot be written, the unreadable body stays where it was.
    storeRaw(*database, "taskMarks", broken);
    database->execute(
        "CREATE TRIGGER no_backups BEFORE INSERT ON documents WHEN NEW.name LIKE '%.unreadable%' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(database->setDocumentKeepingUnreadable("taskMarks", Note{.title = "lost?"}),
                 Database::Failure);
    EXPECT_TRUE(seen.reports.at(1).backupFailure.has_value());
    const auto rows = database->query("SELECT body FROM documents WHERE name = 'taskMarks'", {});
    EXPECT_THAT(rows, ElementsAre(ElementsAre(broken)));
}

}  // namespace
}  // namespace tovin
