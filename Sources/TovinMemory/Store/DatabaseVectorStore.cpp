#include "TovinMemory/Store/DatabaseVectorStore.h"

#include <cstring>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

namespace {

constexpr std::string_view memorySelectRows =
    "SELECT collection, id, scope, text, vector, updated FROM memory";
constexpr std::string_view memoryUpsertRow =
    "INSERT OR REPLACE INTO memory (collection, id, scope, text, vector, updated) VALUES (?, ?, "
    "?, ?, ?, ?)";
constexpr std::string_view memoryDeleteRow = "DELETE FROM memory WHERE collection = ? AND id = ?";
constexpr std::string_view memoryDeleteCollection = "DELETE FROM memory WHERE collection = ?";

struct MemoryRow {
    Collection collection;
    VectorPoint point;
};

std::optional<MemoryRow> readMemoryRow(const Database::Row& row) {
    using Kind = Database::Value::Kind;
    if (row.size() != 6 || row[0].kind() != Kind::text || row[1].kind() != Kind::text ||
        row[2].kind() != Kind::text || row[3].kind() != Kind::text || row[4].kind() != Kind::blob ||
        (row[5].kind() != Kind::real && row[5].kind() != Kind::int_)) {
        return std::nullopt;
    }
    auto collection = collectionNamed(*row[0].text());
    auto id = Uuid::parse(*row[1].text());
    auto scope = MemoryScope::fromKey(*row[2].text());
    if (!collection || !id || !scope) {
        return std::nullopt;
    }
    const Bytes blob = *row[4].blob();
    return MemoryRow{*collection, VectorPoint{*id, DatabaseVectorStore::floats(blob), *scope,
                                              *row[3].text(), Date(*row[5].real())}};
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

void DatabaseVectorStore::loadLocked() {
    if (loaded_.load(std::memory_order_acquire)) {
        return;
    }
    if (database_) {
        // A read that fails leaves the store unloaded, so the failure reaches the caller and the
        // next operation reads again: answering from an empty cache would hide every stored fact
        // for the rest of the run.
        const std::vector<Database::Row> rows = database_->query(memorySelectRows);
        PointTable table;
        for (const Database::Row& row : rows) {
            if (auto read = readMemoryRow(row)) {
                table.put({std::move(read->point)}, read->collection);
            }
        }
        std::unique_lock cacheLock(cacheMutex_);
        cache_ = std::move(table);
    }
    loaded_.store(true, std::memory_order_release);
}

void DatabaseVectorStore::ensureLoaded(const std::stop_token& stop) {
    throwIfStopped(stop);
    if (!loaded_.load(std::memory_order_acquire)) {
        std::lock_guard lock(writer_);
        loadLocked();
    }
}

void DatabaseVectorStore::prepare(int, std::stop_token stop) {
    ensureLoaded(stop);
}

void DatabaseVectorStore::write(const std::stop_token& stop, const std::function<void()>& table,
                                const std::function<void(PointTable&)>& cache) {
    throwIfStopped(stop);
    std::lock_guard lock(writer_);
    loadLocked();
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
        [&](PointTable& cache) { cache.put(points, collection); });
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
        [&](PointTable& cache) { cache.remove(ids, collection); });
}

void DatabaseVectorStore::recreate(Collection collection, int, std::stop_token stop) {
    write(
        stop,
        [&] {
            database_->execute(memoryDeleteCollection,
                               {Database::Value::text(std::string(collectionName(collection)))});
        },
        [&](PointTable& cache) { cache.clear(collection); });
}

}  // namespace tovin
