#include "TovinMemory/Store/DatabaseVectorStore.h"

#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/Channel.h"

namespace tovin {

namespace {

constexpr std::string_view memorySelectRows =
    "SELECT collection, id, scope, text, vector, updated FROM memory";
constexpr std::string_view memoryUpsertRow =
    "INSERT OR REPLACE INTO memory (collection, id, scope, text, vector, updated) VALUES (?, ?, "
    "?, ?, ?, ?)";
constexpr std::string_view memoryDeleteRow = "DELETE FROM memory WHERE collection = ? AND id = ?";
constexpr std::string_view memoryDeleteCollection = "DELETE FROM memory WHERE collection = ?";

// Each row of the table that reads, in the table's order, its vector read where the database
// holds it: never the whole table's rows at once, nor a copy of a vector in its stored form.
// Rows that do not read are passed over. A stop ends the reading with Cancelled.
template <class Each>
void memoryReadTable(Database& database, const std::stop_token& stop, Each each) {
    std::vector<float> vector;
    database.queryEach(memorySelectRows, {}, [&](const Database::Columns& row) {
        using Kind = Database::Value::Kind;
        throwIfStopped(stop);
        if (row.size() != 6 || row.kind(0) != Kind::text || row.kind(1) != Kind::text ||
            row.kind(2) != Kind::text || row.kind(3) != Kind::text || row.kind(4) != Kind::blob ||
            !row.real(5)) {
            return;
        }
        const auto collection = collectionNamed(row.text(0));
        const auto id = Uuid::parse(row.text(1));
        const auto scope = MemoryScope::fromKey(row.text(2));
        if (!collection || !id || !scope) {
            return;
        }
        const std::span<const std::uint8_t> blob = row.blob(4);
        vector.resize(blob.size() / sizeof(float));
        if (!vector.empty()) {
            std::memcpy(vector.data(), blob.data(), vector.size() * sizeof(float));
        }
        each(*id, *collection, std::span<const float>(vector), *scope, row.text(3),
             Date(*row.real(5)));
    });
}

// Rows on their way from the table's reader to the cache, a batch at a time, their vectors one
// after another.
struct MemoryRowBatch {
    static constexpr std::size_t rows = 256;

    std::vector<float> values;
    std::vector<std::size_t> ends;
    std::vector<Uuid> ids;
    std::vector<Collection> collections;
    std::vector<MemoryScope> scopes;
    std::vector<std::string> texts;
    std::vector<Date> dates;

    std::size_t size() const { return ids.size(); }
    void add(const Uuid& id, Collection collection, std::span<const float> vector,
             const MemoryScope& scope, std::string_view text, Date updated) {
        values.insert(values.end(), vector.begin(), vector.end());
        ends.push_back(values.size());
        ids.push_back(id);
        collections.push_back(collection);
        scopes.push_back(scope);
        texts.emplace_back(text);
        dates.push_back(updated);
    }
};

// The reader stops when the cache's builder has failed; what the builder threw is passed on.
class MemoryBuilderEnded : public std::exception {};

// The table read into a cache: the rows read on this thread, put into the cache on another as
// they come, so that the cache is filled about when the last row has been read. A stop ends it
// with Cancelled; a failure of either side is thrown here, after both have ended.
PointTable memoryFill(Database& database, const std::stop_token& stop) {
    PointTable table;
    Channel<MemoryRowBatch> batches(4);
    std::exception_ptr builderFailure;
    std::jthread builder([&] {
        try {
            while (std::optional<MemoryRowBatch> batch = batches.receive()) {
                std::size_t start = 0;
                for (std::size_t i = 0; i < batch->size(); ++i) {
                    const std::size_t end = batch->ends[i];
                    table.put(batch->ids[i],
                              std::span<const float>(batch->values.data() + start, end - start),
                              batch->scopes[i], std::move(batch->texts[i]), batch->dates[i],
                              batch->collections[i]);
                    start = end;
                }
            }
        } catch (...) {
            builderFailure = std::current_exception();
            batches.close();
        }
    });
    const auto ended = [&] {
        batches.close();
        builder.join();
        if (builderFailure) {
            std::rethrow_exception(builderFailure);
        }
    };
    try {
        MemoryRowBatch batch;
        memoryReadTable(database, stop,
                        [&](const Uuid& id, Collection collection, std::span<const float> vector,
                            const MemoryScope& scope, std::string_view text, Date updated) {
                            batch.add(id, collection, vector, scope, text, updated);
                            if (batch.size() == MemoryRowBatch::rows &&
                                !batches.send(std::exchange(batch, MemoryRowBatch()))) {
                                throw MemoryBuilderEnded();
                            }
                        });
        if (batch.size() > 0 && !batches.send(std::move(batch))) {
            throw MemoryBuilderEnded();
        }
    } catch (const MemoryBuilderEnded&) {
        ended();
        throw;  // not reached: the builder's failure is thrown above
    } catch (...) {
        batches.close();
        builder.join();
        throw;
    }
    ended();
    return table;
}

}  // namespace

DatabaseVectorStore::DatabaseVectorStore(std::shared_ptr<Database> database)
    : database_(std::move(database)) {}

Bytes DatabaseVectorStore::bytes(std::span<const float> vector) {
    Bytes out(vector.size() * sizeof(float));
    if (!out.empty()) {
        std::memcpy(out.data(), vector.data(), out.size());
    }
    return out;
}

std::vector<float> DatabaseVectorStore::floats(std::span<const std::uint8_t> blob) {
    std::vector<float> out(blob.size() / sizeof(float));
    if (!out.empty()) {
        std::memcpy(out.data(), blob.data(), out.size() * sizeof(float));
    }
    return out;
}

void DatabaseVectorStore::loadLocked(const std::stop_token& stop) {
    if (loaded_.load(std::memory_order_acquire)) {
        return;
    }
    if (database_) {
        // A read that fails leaves the store unloaded, so the failure reaches the caller and the
        // next operation reads again: answering from an empty cache would hide every stored fact
        // for the rest of the run.
        PointTable table = memoryFill(*database_, stop);
        std::unique_lock cacheLock(cacheMutex_);
        cache_ = std::move(table);
    }
    loaded_.store(true, std::memory_order_release);
}

void DatabaseVectorStore::ensureLoaded(const std::stop_token& stop) {
    throwIfStopped(stop);
    if (!loaded_.load(std::memory_order_acquire)) {
        std::lock_guard lock(writer_);
        loadLocked(stop);
    }
}

void DatabaseVectorStore::prepare(int, std::stop_token stop) {
    throwIfStopped(stop);
    // A table in a file is read by the first operation that needs it (the first search, most
    // often): preparing the store never stands before that.
    if (!database_ || !database_->openedFile()) {
        ensureLoaded(stop);
    }
}

void DatabaseVectorStore::write(const std::stop_token& stop, const std::function<void()>& table,
                                const std::function<void(PointTable&)>& cache) {
    throwIfStopped(stop);
    std::lock_guard lock(writer_);
    loadLocked(stop);
    if (database_) {
        database_->transaction(table);
    }
    std::unique_lock cacheLock(cacheMutex_);
    cache(cache_);
}

void DatabaseVectorStore::upsert(const std::vector<VectorPoint>& points, Collection collection,
                                 std::stop_token stop) {
    const std::string name(collectionName(collection));
    write(
        stop,
        [&] {
            for (const VectorPoint& point : points) {
                database_->execute(
                    memoryUpsertRow,
                    {Database::Value::text(name), Database::Value::text(point.id.string()),
                     Database::Value::text(point.scope.key()), Database::Value::text(point.text),
                     Database::Value::blob(bytes(point.vector)),
                     Database::Value::real(point.updated.secondsSinceReference())});
            }
        },
        [points, collection](PointTable& cache) { cache.put(points, collection); });
}

std::vector<VectorHit> DatabaseVectorStore::search(std::span<const float> query,
                                                   Collection collection, const MemoryScope& scope,
                                                   std::size_t limit, std::stop_token stop) {
    ensureLoaded(stop);
    std::shared_lock cacheLock(cacheMutex_);
    return cache_.search(query, collection, scope, limit);
}

std::vector<VectorPoint> DatabaseVectorStore::list(Collection collection, const MemoryScope& scope,
                                                   std::stop_token stop) {
    ensureLoaded(stop);
    std::shared_lock cacheLock(cacheMutex_);
    return cache_.list(collection, scope);
}

void DatabaseVectorStore::remove(const std::vector<Uuid>& ids, Collection collection,
                                 std::stop_token stop) {
    const std::string name(collectionName(collection));
    write(
        stop,
        [&] {
            for (const Uuid& id : ids) {
                database_->execute(memoryDeleteRow, {Database::Value::text(name),
                                                     Database::Value::text(id.string())});
            }
        },
        [ids, collection](PointTable& cache) { cache.remove(ids, collection); });
}

void DatabaseVectorStore::recreate(Collection collection, int, std::stop_token stop) {
    write(
        stop,
        [&] {
            database_->execute(memoryDeleteCollection,
                               {Database::Value::text(std::string(collectionName(collection)))});
        },
        [collection](PointTable& cache) { cache.clear(collection); });
}

}  // namespace tovin
