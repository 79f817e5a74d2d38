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
        PointTable table;
        memoryReadTable(*database_, {},
                        [&](const Uuid& id, Collection collection, std::span<const float> vector,
                            const MemoryScope& scope, std::string_view text, Date updated) {
                            table.put(id, vector, scope, std::string(text), updated, collection);
                        });
        std::unique_lock cacheLock(cacheMutex_);
        cache_ = std::move(table);
    }
    loaded_.store(true, std::memory_order_release);
}

void DatabaseVectorStore::startLoadingLocked() {
    if (loaded_.load(std::memory_order_acquire) || loading_ || !database_ ||
        !database_->openedFile()) {
        return;
    }
    loading_ = true;
    if (loader_.joinable()) {
        loader_.join();  // one that ended without filling the cache
    }
    loader_ = std::jthread([this, file = *database_->openedFile()](std::stop_token stop) {
        PointTable table;
        bool filled = false;
        try {
            // A connection of its own, so that the app's other users of the database never wait
            // for the whole table to be read.
            Database own(file);
            memoryReadTable(
                own, stop,
                [&](const Uuid& id, Collection collection, std::span<const float> vector,
                    const MemoryScope& scope, std::string_view text, Date updated) {
                    table.put(id, vector, scope, std::string(text), updated, collection);
                });
            filled = !stop.stop_requested();
        } catch (const std::exception&) {
            // Left unfilled: the next operation that needs the cache reads the table itself and
            // passes on what goes wrong.
        }
        std::lock_guard lock(writer_);
        if (filled) {
            // The changes written since it began, again where its reading already had them: each
            // sets what it sets, however often.
            for (const auto& change : pending_) {
                change(table);
            }
            std::unique_lock cacheLock(cacheMutex_);
            cache_ = std::move(table);
            loaded_.store(true, std::memory_order_release);
        }
        pending_.clear();
        loading_ = false;
        loadEnded_.notify_all();
    });
}

void DatabaseVectorStore::ensureLoaded(const std::stop_token& stop) {
    throwIfStopped(stop);
    if (!loaded_.load(std::memory_order_acquire)) {
        std::unique_lock lock(writer_);
        loadEnded_.wait(lock, stop, [&] { return !loading_; });
        throwIfStopped(stop);
        loadLocked();
    }
}

void DatabaseVectorStore::prepare(int, std::stop_token stop) {
    throwIfStopped(stop);
    // A table in a file is read by the first search, or the first operation that needs the cache.
    if (!database_ || !database_->openedFile()) {
        ensureLoaded(stop);
    }
}

void DatabaseVectorStore::write(const std::stop_token& stop, const std::function<void()>& table,
                                std::function<void(PointTable&)> cache) {
    throwIfStopped(stop);
    std::lock_guard lock(writer_);
    if (!loading_) {
        loadLocked();
    }
    if (database_) {
        database_->transaction(table);
    }
    if (loading_) {
        pending_.push_back(std::move(cache));
        return;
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
    throwIfStopped(stop);
    if (!loaded_.load(std::memory_order_acquire) && database_ && database_->openedFile()) {
        std::unique_lock lock(writer_);
        if (!loaded_.load(std::memory_order_acquire)) {
            // Until the cache is filled, the answer from the table itself, read once as the
            // filling reads it (changes wait meanwhile); then the filling begins, if it has not.
            PointTable::Scan scan(query, scope, limit);
            memoryReadTable(
                *database_, stop,
                [&](const Uuid& id, Collection rowCollection, std::span<const float> vector,
                    const MemoryScope& rowScope, std::string_view text, Date) {
                    if (rowCollection == collection) {
                        scan.add(id, vector, rowScope, text);
                    }
                });
            startLoadingLocked();
            return scan.hits();
        }
    }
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
