#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Support/TempDir.h"
#include "TovinCore/Storage/Database.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"

namespace tovin {
namespace {

using Value = Database::Value;

const MemoryScope personScope = MemoryScope::person();

void insertMemoryRow(Database& database, Value collection, Value id, Value scope, Value text,
                     Value vector, Value updated) {
    database.execute(
        "INSERT INTO memory (collection, id, scope, text, vector, updated) VALUES (?, ?, ?, ?, ?, "
        "?)",
        {collection, id, scope, text, vector, updated});
}

std::size_t memoryRowCount(Database& database) {
    return static_cast<std::size_t>(
        *database.query("SELECT COUNT(*) FROM memory").front().front().int_());
}

TEST(DatabaseVectorStoreTest, ASecondStoreOnTheFileLoadsWhatTheFirstWrote) {
    test::TempDir folder;
    const VectorPoint point{
        Uuid::random(), {0.1f, -2.5f, 3e-8f, 1e30f}, personScope, "Prefers tea", Date(7654321.125)};
    {
        DatabaseVectorStore first(std::make_shared<Database>(folder / "tovin.sqlite"));
        first.upsert({point}, Collection::memories, {});
    }
    DatabaseVectorStore second(std::make_shared<Database>(folder / "tovin.sqlite"));
    auto listed = second.list(Collection::memories, personScope, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], point);
    EXPECT_EQ(std::memcmp(listed[0].vector.data(), point.vector.data(), 16), 0);
}

TEST(DatabaseVectorStoreTest, RowsWrittenByHandLoadAsTheirValuesSayAndBadOnesAreSkipped) {
    auto database = Database::inMemory();
    const Uuid sevenBytes = Uuid::random(), threeBytes = Uuid::random(), dateZero = Uuid::random();
    const Uuid lowerCase = Uuid::random(), ofTask = Uuid::random(), task = Uuid::random();
    auto blob = [](std::vector<float> floats, std::size_t extra) {
        Bytes bytes = DatabaseVectorStore::bytes(floats);
        bytes.resize(bytes.size() + extra, 0xAB);
        return Value::blob(bytes);
    };
    auto id = [](const Uuid& uuid) { return Value::text(uuid.string()); };
    auto add = [&](Value collection, Value rowId, Value scope, Value vector, Value updated) {
        insertMemoryRow(*database, collection, rowId, scope, Value::text("t"), vector, updated);
    };
    const Value memories = Value::text("memories"), person = Value::text("person");
    add(memories, id(sevenBytes), person, blob({1.5f}, 3), Value::real(1));
    add(memories, id(threeBytes), person, blob({}, 3), Value::real(2));
    add(memories, id(dateZero), person, blob({1}, 0), Value::int_(0));
    std::string lower = lowerCase.string();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    add(memories, Value::text(lower), person, blob({1}, 0), Value::real(3));
    add(memories, id(ofTask), Value::text("task:" + task.string()), blob({1}, 0), Value::real(4));
    // Skipped: unknown collection, a task scope without a UUID, an id that is no UUID, a date
    // that is text, a vector that is text.
    add(Value::text("notes"), id(Uuid::random()), person, blob({1}, 0), Value::real(5));
    add(memories, id(Uuid::random()), Value::text("task:nope"), blob({1}, 0), Value::real(5));
    add(memories, Value::text("not-an-id"), person, blob({1}, 0), Value::real(5));
    add(memories, id(Uuid::random()), person, blob({1}, 0), Value::text("yesterday"));
    add(memories, id(Uuid::random()), person, Value::text("1"), Value::real(5));

    DatabaseVectorStore store(database);
    auto listed = store.list(Collection::memories, personScope, {});
    ASSERT_EQ(listed.size(), 4u);
    auto find = [&](const Uuid& wanted) {
        return *std::find_if(listed.begin(), listed.end(),
                             [&](const VectorPoint& p) { return p.id == wanted; });
    };
    EXPECT_EQ(find(sevenBytes).vector, std::vector<float>{1.5f});
    EXPECT_TRUE(find(threeBytes).vector.empty());
    EXPECT_EQ(find(dateZero).updated, Date(0));
    EXPECT_EQ(find(lowerCase).updated, Date(3));
    EXPECT_EQ(store.list(Collection::memories, MemoryScope::task(task), {}).size(), 1u);
    // Skipped rows stay in the table.
    EXPECT_EQ(memoryRowCount(*database), 10u);
}

TEST(DatabaseVectorStoreTest, AWriteThatFailsMidwayLeavesNeitherPoint) {
    auto database = Database::inMemory();
    database->execute(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON memory WHEN NEW.text = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    DatabaseVectorStore store(database);
    const VectorPoint good{Uuid::random(), {1}, personScope, "fine", Date(1)};
    const VectorPoint bad{Uuid::random(), {1}, personScope, "boom", Date(2)};
    try {
        store.upsert({good, bad}, Collection::memories, {});
        FAIL() << "the write succeeded";
    } catch (const Database::Failure& failure) {
        EXPECT_NE(failure.description().find("refused by the test"), std::string::npos);
    }
    EXPECT_EQ(memoryRowCount(*database), 0u);
    EXPECT_TRUE(store.list(Collection::memories, personScope, {}).empty());

    store.upsert({good}, Collection::memories, {});
    EXPECT_EQ(memoryRowCount(*database), 1u);
    store.remove({good.id}, Collection::memories, {});
    EXPECT_EQ(memoryRowCount(*database), 0u);
}

TEST(DatabaseVectorStoreTest, AFailedFirstReadIsPassedOnAndTriedAgain) {
    auto database = Database::inMemory();
    const VectorPoint stored{Uuid::random(), {1, 2}, personScope, "stored", Date(1)};
    DatabaseVectorStore(database).upsert({stored}, Collection::memories, {});

    database->execute("ALTER TABLE memory RENAME TO memory_away");
    DatabaseVectorStore store(database);
    EXPECT_THROW(store.list(Collection::memories, personScope, {}), Database::Failure);
    EXPECT_THROW(store.prepare(2, {}), Database::Failure);
    const std::vector<float> query{1, 2};
    EXPECT_THROW(store.search(query, Collection::memories, personScope, 5, {}), Database::Failure);

    database->execute("ALTER TABLE memory_away RENAME TO memory");
    ASSERT_EQ(store.search(query, Collection::memories, personScope, 5, {}).size(), 1u);
    auto listed = store.list(Collection::memories, personScope, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], stored);
}

// A vector that is mostly zeros, as the word embedder's are: one value in five, each seed's its
// own.
std::vector<float> sparseVector(std::size_t seed) {
    std::vector<float> vector(64, 0.0f);
    for (std::size_t j = seed % 5; j < vector.size(); j += 5) {
        vector[j] = static_cast<float>(((seed + 1) * 2654435761u + j * 40503u) % 1000) / 100.0f - 5;
    }
    return vector;
}

// A store on a file answers its first search from the table, with the hits its cache gives, and
// fills its cache from that same reading (in batches, more than one here); changes written after
// are in it, as they are in the table. Mostly-zero vectors, whole ones and one of another length
// read back as they were written.
TEST(DatabaseVectorStoreTest, TheFirstSearchFillsTheCacheFromTheTable) {
    test::TempDir folder;
    std::vector<VectorPoint> points;
    for (std::size_t i = 0; i < 300; ++i) {
        points.push_back({Uuid::random(), sparseVector(i), personScope, "fact " + std::to_string(i),
                          Date(double(i))});
    }
    points.push_back({Uuid::random(), std::vector<float>(64, 0.5f), personScope, "whole", Date(1)});
    points.push_back({Uuid::random(), {1, 2, 3}, personScope, "apart", Date(2)});
    DatabaseVectorStore(std::make_shared<Database>(folder / "tovin.sqlite"))
        .upsert(points, Collection::memories, {});

    const std::vector<std::vector<float>> queries{sparseVector(3), sparseVector(7),
                                                  std::vector<float>(64, 1.0f)};
    DatabaseVectorStore store(std::make_shared<Database>(folder / "tovin.sqlite"));
    const std::vector<VectorHit> first =
        store.search(queries[0], Collection::memories, personScope, 10, {});
    const VectorPoint added{Uuid::random(), sparseVector(1000), personScope, "added", Date(400)};
    store.upsert({added}, Collection::memories, {});
    store.remove({points[5].id}, Collection::memories, {});

    std::vector<VectorPoint> expected = points;
    expected.erase(expected.begin() + 5);
    expected.push_back(added);
    std::vector<VectorPoint> listed = store.list(Collection::memories, personScope, {});
    const auto byId = [](const VectorPoint& a, const VectorPoint& b) { return a.id < b.id; };
    std::sort(listed.begin(), listed.end(), byId);
    std::sort(expected.begin(), expected.end(), byId);
    EXPECT_EQ(listed, expected);

    // The cache's answers, and those a new store reads from the table, are the same.
    DatabaseVectorStore fresh(std::make_shared<Database>(folder / "tovin.sqlite"));
    for (const std::vector<float>& query : queries) {
        EXPECT_EQ(fresh.search(query, Collection::memories, personScope, 10, {}),
                  store.search(query, Collection::memories, personScope, 10, {}));
    }
    EXPECT_EQ(first.size(), 10u);
}

TEST(DatabaseVectorStoreTest, RecreateDropsTheCollectionsRowsOnly) {
    auto database = Database::inMemory();
    DatabaseVectorStore store(database);
    const VectorPoint point{Uuid::random(), {1}, personScope, "x", Date(1)};
    store.upsert({point}, Collection::memories, {});
    store.upsert({point}, Collection::episodes, {});
    store.recreate(Collection::memories, 8, {});
    EXPECT_EQ(memoryRowCount(*database), 1u);
    EXPECT_EQ(DatabaseVectorStore(database).list(Collection::episodes, personScope, {}).size(), 1u);
}

// The points as a store holding them lists them, each collection's, sorted by id.
std::vector<VectorPoint> memorySorted(VectorStore& store, Collection collection,
                                      const MemoryScope& scope) {
    std::vector<VectorPoint> listed = store.list(collection, scope, {});
    std::sort(listed.begin(), listed.end(),
              [](const VectorPoint& a, const VectorPoint& b) { return a.id < b.id; });
    return listed;
}

std::string memoryFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void memoryWriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A store made before the file beside the database reads the table, and leaves the file behind;
// a fresh store fills its cache from that file alone (the table moved away answers nothing), with
// every point as the table has it; a file older than the table, cut short or changed is not used,
// and the next store that reads the table writes it again.
TEST(DatabaseVectorStoreTest, AFreshStoreReadsTheFileBesideTheTableOnlyWhenItIsTheTables) {
    test::TempDir folder;
    const auto databaseFile = folder / "tovin.sqlite";
    const auto vectorsFile = folder / "tovin.sqlite-vectors";
    const Uuid task = Uuid::random();
    std::vector<VectorPoint> memories;
    for (std::size_t i = 0; i < 40; ++i) {
        memories.push_back({Uuid::random(), sparseVector(i), personScope,
                            "fact " + std::to_string(i), Date(double(i) + 0.25)});
    }
    memories.push_back({Uuid::random(), std::vector<float>(64, 0.5f), personScope, "", Date(1)});
    memories.push_back({Uuid::random(), {1, 2, 3}, personScope, "apart", Date(2)});
    const VectorPoint ofTask{Uuid::random(), sparseVector(99), MemoryScope::task(task), "task",
                             Date(3)};
    const VectorPoint episode{Uuid::random(), sparseVector(7), personScope, "episode", Date(4)};
    {
        // Rows as a store made before the file wrote them: no stamp, no file.
        auto database = std::make_shared<Database>(databaseFile);
        for (const VectorPoint& point : memories) {
            insertMemoryRow(*database, Value::text("memories"), Value::text(point.id.string()),
                            Value::text(point.scope.key()), Value::text(point.text),
                            Value::blob(DatabaseVectorStore::bytes(point.vector)),
                            Value::real(point.updated.secondsSinceReference()));
        }
    }
    {
        DatabaseVectorStore old(std::make_shared<Database>(databaseFile));
        EXPECT_EQ(old.search(sparseVector(3), Collection::memories, personScope, 5, {}).size(), 5u);
        old.upsert({ofTask}, Collection::memories, {});
        old.upsert({episode}, Collection::episodes, {});
    }
    ASSERT_TRUE(std::filesystem::exists(vectorsFile));
    EXPECT_EQ(std::filesystem::status(vectorsFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // What the points say on their own, with no table.
    DatabaseVectorStore expected(nullptr);
    expected.upsert(memories, Collection::memories, {});
    expected.upsert({ofTask}, Collection::memories, {});
    expected.upsert({episode}, Collection::episodes, {});

    auto database = std::make_shared<Database>(databaseFile);
    database->execute("ALTER TABLE memory RENAME TO memory_away");
    {
        DatabaseVectorStore fresh(database);
        // A query every point scores apart from the others, so no tie leaves the order open.
        const std::vector<float> query(64, 1.0f);
        // The first from the file, the next from the file again or the cache it fills.
        for (int search = 0; search < 2; ++search) {
            EXPECT_EQ(fresh.search(query, Collection::memories, personScope, 5, {}),
                      expected.search(query, Collection::memories, personScope, 5, {}));
        }
        EXPECT_EQ(memorySorted(fresh, Collection::memories, personScope),
                  memorySorted(expected, Collection::memories, personScope));
        EXPECT_EQ(memorySorted(fresh, Collection::memories, MemoryScope::task(task)),
                  std::vector<VectorPoint>{ofTask});
        EXPECT_EQ(memorySorted(fresh, Collection::episodes, personScope),
                  std::vector<VectorPoint>{episode});
    }
    database->execute("ALTER TABLE memory_away RENAME TO memory");

    const std::string written = memoryFileBytes(vectorsFile);
    const VectorPoint later{Uuid::random(), sparseVector(50), personScope, "later", Date(9)};
    {
        DatabaseVectorStore writer(database);
        writer.upsert({later}, Collection::memories, {});
        // Gone with the change; written again as the store ends.
        EXPECT_FALSE(std::filesystem::exists(vectorsFile));
    }
    expected.upsert({later}, Collection::memories, {});
    const std::string current = memoryFileBytes(vectorsFile);
    ASSERT_NE(current, written);
    std::string changed = current;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x10);
    const struct {
        const char* what;
        std::string bytes;
    } untrusted[] = {{"older than the table", written},
                     {"a byte changed", changed},
                     {"cut short", current.substr(0, current.size() - 9)},
                     {"not such a file", "TOVINVEC and nothing else"}};
    for (const auto& file : untrusted) {
        SCOPED_TRACE(file.what);
        memoryWriteBytes(vectorsFile, file.bytes);
        database->execute("ALTER TABLE memory RENAME TO memory_away");
        EXPECT_THROW(DatabaseVectorStore(database).list(Collection::memories, personScope, {}),
                     Database::Failure);
        database->execute("ALTER TABLE memory_away RENAME TO memory");
        {
            DatabaseVectorStore reading(database);
            EXPECT_EQ(memorySorted(reading, Collection::memories, personScope),
                      memorySorted(expected, Collection::memories, personScope));
        }
        // Written again from the table: the next store needs no table.
        database->execute("ALTER TABLE memory RENAME TO memory_away");
        DatabaseVectorStore next(database);
        EXPECT_EQ(memorySorted(next, Collection::memories, personScope),
                  memorySorted(expected, Collection::memories, personScope));
        database->execute("ALTER TABLE memory_away RENAME TO memory");
    }
}

}  // namespace
}  // namespace tovin
