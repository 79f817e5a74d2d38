#include "TovinMemory/Store/DatabaseVectorStore.h"

#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "TovinCore/Storage/Database.h"
#include "TovinMemory/Store/CompactVectorFile.h"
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
// The stamp of the table's contents, kept among the documents.
constexpr std::string_view memoryStampName = "memory-vectors";
constexpr std::string_view memorySelectStamp = "SELECT body FROM documents WHERE name = ?";
constexpr std::string_view memoryUpsertStamp =
    "INSERT INTO documents (name, body) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET body = "
    "excluded.body";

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

// Rows on their way from the table's reader to the cache, a batch at a time, each vector in the
// cache's compact form, one after another. A batch is used again once its rows are in the cache,
// so the filling asks the system for little fresh memory beyond the cache's own.
struct MemoryRowBatch {
    static constexpr std::size_t rows = 256;

    std::vector<float> values;
    std::vector<std::uint16_t> places;
    std::vector<std::size_t> valueEnds;
    std::vector<std::size_t> placeEnds;
    std::vector<std::size_t> widths;
    std::vector<float> squares;
    std::vector<bool> whole;
    std::vector<Uuid> ids;
    std::vector<Collection> collections;
    std::vector<MemoryScope> scopes;
    std::vector<std::string> texts;
    std::vector<Date> dates;

    std::size_t size() const { return ids.size(); }
    void add(const Uuid& id, Collection collection, const PointTable::Compact& vector,
             const MemoryScope& scope, std::string_view text, Date updated) {
        values.insert(values.end(), vector.values.begin(), vector.values.end());
        places.insert(places.end(), vector.places.begin(), vector.places.end());
        valueEnds.push_back(values.size());
        placeEnds.push_back(places.size());
        widths.push_back(vector.width);
        squares.push_back(vector.squares);
        whole.push_back(vector.whole);
        ids.push_back(id);
        collections.push_back(collection);
        scopes.push_back(scope);
        texts.emplace_back(text);
        dates.push_back(updated);
    }
    void putInto(PointTable& table) {
        std::size_t value = 0;
        std::size_t place = 0;
        for (std::size_t i = 0; i < size(); ++i) {
            PointTable::Compact vector;
            vector.values = std::span<const float>(values.data() + value, valueEnds[i] - value);
            vector.places =
                std::span<const std::uint16_t>(places.data() + place, placeEnds[i] - place);
            vector.whole = whole[i];
            vector.width = widths[i];
            vector.squares = squares[i];
            table.put(ids[i], vector, scopes[i], std::move(texts[i]), dates[i], collections[i]);
            value = valueEnds[i];
            place = placeEnds[i];
        }
    }
    void clear() {
        values.clear();
        places.clear();
        valueEnds.clear();
        placeEnds.clear();
        widths.clear();
        squares.clear();
        whole.clear();
        ids.clear();
        collections.clear();
        scopes.clear();
        texts.clear();
        dates.clear();
    }
};

// The hits of a search over the points of a file beside the database; nothing when a point does
// not read.
std::optional<std::vector<VectorHit>> memoryScanFile(const CompactVectorFile::Points& points,
                                                     std::span<const float> query,
                                                     Collection collection,
                                                     const MemoryScope& scope, std::size_t limit,
                                                     const std::stop_token& stop) {
    PointTable::Scan scan(query, scope, limit);
    const bool whole = points.forEach(
        [&](Collection pointCollection, const Uuid& id, const PointTable::Compact& vector,
            const MemoryScope& pointScope, std::string_view text, Date) {
            if (pointCollection == collection) {
                scan.add(id, vector, pointScope, text);
            }
        },
        stop);
    throwIfStopped(stop);
    if (!whole) {
        return std::nullopt;
    }
    return scan.hits();
}

}  // namespace

// The rows of the first search's reading on their way to the thread that fills the cache: sent
// while the reading goes on, and never waited for, so the search answers as soon as the table is
// read, however far behind the filling is on a busy machine (the rows not yet in the cache wait
// in the channel, in their compact form). The reading stops sending when the filling has failed
// (the channel is closed), and says whether it read the whole table.
struct DatabaseVectorStore::Filling {
    Channel<MemoryRowBatch> batches;
    Channel<MemoryRowBatch> emptied{68};
    MemoryRowBatch batch;
    bool sending = true;
    std::atomic<bool> whole{false};

    void add(const Uuid& id, Collection collection, const PointTable::Compact& vector,
             const MemoryScope& scope, std::string_view text, Date updated) {
        if (!sending) {
            return;
        }
        batch.add(id, collection, vector, scope, text, updated);
        if (batch.size() == MemoryRowBatch::rows) {
            send();
        }
    }
    void send() {
        MemoryRowBatch next = emptied.tryReceive().value_or(MemoryRowBatch());
        sending = batches.send(std::exchange(batch, std::move(next)));
    }
    // The reading has ended, having read every row or not.
    void end(bool read) {
        if (read && sending && batch.size() > 0) {
            send();
        }
        whole.store(read && sending, std::memory_order_release);
        batches.close();
    }
};

DatabaseVectorStore::DatabaseVectorStore(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    if (database_ && database_->openedFile()) {
        compactFile_ = CompactVectorFile::beside(*database_->openedFile());
    }
}

DatabaseVectorStore::~DatabaseVectorStore() {
    if (filler_.joinable()) {
        filler_.request_stop();
        filler_.join();
    }
    std::lock_guard lock(writer_);
    if (compactStale_ && loaded_.load(std::memory_order_acquire)) {
        saveCompactLocked();
    }
}

std::string DatabaseVectorStore::stampLocked() {
    const auto rows =
        database_->query(memorySelectStamp, {Database::Value::text(std::string(memoryStampName))});
    if (rows.empty() || rows.front().empty()) {
        return {};
    }
    if (auto text = rows.front().front().text()) {
        return std::move(*text);
    }
    if (auto blob = rows.front().front().blob()) {
        return std::string(blob->begin(), blob->end());
    }
    return {};
}

std::optional<CompactVectorFile::Points> DatabaseVectorStore::openCompactLocked() {
    if (!compactFile_) {
        return std::nullopt;
    }
    std::string stamp;
    try {
        stamp = stampLocked();
    } catch (const Database::Failure&) {
        return std::nullopt;  // the table's own reading says what is wrong with the database
    }
    if (stamp.empty()) {
        return std::nullopt;
    }
    return CompactVectorFile::open(*compactFile_, stamp);
}

bool DatabaseVectorStore::loadCompactLocked() {
    std::optional<CompactVectorFile::Points> points = openCompactLocked();
    if (!points) {
        return false;
    }
    PointTable table;
    const bool whole = points->forEach(
        [&](Collection collection, const Uuid& id, const PointTable::Compact& vector,
            const MemoryScope& scope, std::string_view text, Date updated) {
            table.put(id, vector, scope, std::string(text), updated, collection);
        });
    if (!whole) {
        return false;
    }
    std::unique_lock cacheLock(cacheMutex_);
    cache_ = std::move(table);
    loaded_.store(true, std::memory_order_release);
    compactStale_ = false;
    return true;
}

std::optional<std::vector<VectorHit>> DatabaseVectorStore::searchCompact(
    std::span<const float> query, Collection collection, const MemoryScope& scope,
    std::size_t limit, const std::stop_token& stop) {
    std::optional<CompactVectorFile::Points> opened = openCompactLocked();
    if (!opened) {
        return std::nullopt;
    }
    auto points = std::make_shared<const CompactVectorFile::Points>(std::move(*opened));
    std::optional<std::vector<VectorHit>> hits =
        memoryScanFile(*points, query, collection, scope, limit, stop);
    if (!hits) {
        return std::nullopt;
    }
    if (filler_.joinable()) {
        filler_.join();  // one that ended without filling the cache
    }
    filling_ = true;
    fillingFrom_ = points;
    filler_ = std::jthread([this, points](std::stop_token own) {
        PointTable table;
        bool built = false;
        try {
            built = points->forEach(
                [&](Collection pointCollection, const Uuid& id, const PointTable::Compact& vector,
                    const MemoryScope& pointScope, std::string_view text, Date updated) {
                    table.put(id, vector, pointScope, std::string(text), updated, pointCollection);
                },
                own);
        } catch (...) {
            // Left unfilled (out of memory, say): the next operation that needs the cache reads
            // it itself and passes on what goes wrong.
        }
        std::lock_guard lock(writer_);
        if (built) {
            std::unique_lock cacheLock(cacheMutex_);
            cache_ = std::move(table);
            loaded_.store(true, std::memory_order_release);
        }
        filling_ = false;
        fillingFrom_.reset();
        fillEnded_.notify_all();
    });
    return hits;
}

void DatabaseVectorStore::saveCompactLocked() noexcept {
    if (!compactFile_) {
        return;
    }
    try {
        std::string stamp = stampLocked();
        if (stamp.empty()) {
            stamp = Uuid::random().string();
            database_->execute(memoryUpsertStamp,
                               {Database::Value::text(std::string(memoryStampName)),
                                Database::Value::text(stamp)});
        }
        // The cache changes only under writer_, which is held.
        CompactVectorFile::write(*compactFile_, cache_, stamp);
        compactStale_ = false;
    } catch (const std::exception&) {
        // Left older than the table, so not used: the next store reads the table and tries again.
    }
}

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
    if (database_ && loadCompactLocked()) {
        return;
    }
    if (database_) {
        // A read that fails leaves the store unloaded, so the failure reaches the caller and the
        // next operation reads again: answering from an empty cache would hide every stored fact
        // for the rest of the run.
        PointTable table;
        memoryReadTable(*database_, stop,
                        [&](const Uuid& id, Collection collection, std::span<const float> vector,
                            const MemoryScope& scope, std::string_view text, Date updated) {
                            table.put(id, vector, scope, std::string(text), updated, collection);
                        });
        std::unique_lock cacheLock(cacheMutex_);
        cache_ = std::move(table);
        compactStale_ = compactFile_.has_value();
    }
    loaded_.store(true, std::memory_order_release);
}

void DatabaseVectorStore::ensureLoadedLocked(std::unique_lock<std::mutex>& lock,
                                             const std::stop_token& stop) {
    fillEnded_.wait(lock, stop, [&] { return !filling_; });
    throwIfStopped(stop);
    loadLocked(stop);
}

void DatabaseVectorStore::ensureLoaded(const std::stop_token& stop) {
    throwIfStopped(stop);
    if (!loaded_.load(std::memory_order_acquire)) {
        std::unique_lock lock(writer_);
        ensureLoadedLocked(lock, stop);
    }
}

void DatabaseVectorStore::prepare(int, std::stop_token stop) {
    throwIfStopped(stop);
    // A table in a file is read by the first search, or the first operation that needs the
    // cache: preparing the store never stands before that.
    if (!database_ || !database_->openedFile()) {
        ensureLoaded(stop);
    }
}

void DatabaseVectorStore::write(const std::stop_token& stop, const std::function<void()>& table,
                                const std::function<void(PointTable&)>& cache) {
    throwIfStopped(stop);
    std::unique_lock lock(writer_);
    ensureLoadedLocked(lock, stop);
    if (database_) {
        database_->transaction([&] {
            table();
            if (compactFile_) {
                // The file beside the database is older than the table from now on.
                database_->execute(memoryUpsertStamp,
                                   {Database::Value::text(std::string(memoryStampName)),
                                    Database::Value::text(Uuid::random().string())});
            }
        });
        if (compactFile_) {
            // Older than the table now, and what was forgotten or replaced stays in no file.
            std::error_code ignored;
            std::filesystem::remove(*compactFile_, ignored);
            compactStale_ = true;
        }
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
    if (!loaded_.load(std::memory_order_acquire) && database_) {
        std::unique_lock lock(writer_);
        // Nothing writes while the cache is filled, so the file is still the table's.
        if (std::shared_ptr<const CompactVectorFile::Points> points = fillingFrom_) {
            lock.unlock();
            if (auto hits = memoryScanFile(*points, query, collection, scope, limit, stop)) {
                return std::move(*hits);
            }
            lock.lock();
        }
        fillEnded_.wait(lock, stop, [&] { return !filling_; });
        throwIfStopped(stop);
        if (!loaded_.load(std::memory_order_acquire)) {
            if (std::optional<std::vector<VectorHit>> hits =
                    searchCompact(query, collection, scope, limit, stop)) {
                return std::move(*hits);
            }
            return searchFilling(query, collection, scope, limit, stop);
        }
    }
    ensureLoaded(stop);
    std::shared_lock cacheLock(cacheMutex_);
    return cache_.search(query, collection, scope, limit);
}

std::vector<VectorHit> DatabaseVectorStore::searchFilling(std::span<const float> query,
                                                          Collection collection,
                                                          const MemoryScope& scope,
                                                          std::size_t limit,
                                                          const std::stop_token& stop) {
    auto filling = std::make_shared<Filling>();
    if (filler_.joinable()) {
        filler_.join();  // one that ended without filling the cache
    }
    filling_ = true;
    filler_ = std::jthread([this, filling](std::stop_token own) {
        PointTable table;
        bool built = false;
        try {
            while (std::optional<MemoryRowBatch> batch = filling->batches.receive()) {
                if (own.stop_requested()) {
                    break;
                }
                batch->putInto(table);
                batch->clear();
                (void)filling->emptied.trySend(std::move(*batch));
            }
            built = !own.stop_requested() && filling->whole.load(std::memory_order_acquire);
        } catch (...) {
            // Left unfilled (out of memory, say): the next operation that needs the cache reads
            // the table itself and passes on what goes wrong.
            filling->batches.close();
        }
        std::lock_guard lock(writer_);
        if (built) {
            {
                std::unique_lock cacheLock(cacheMutex_);
                cache_ = std::move(table);
                loaded_.store(true, std::memory_order_release);
            }
            compactStale_ = compactFile_.has_value();
            if (!own.stop_requested()) {
                saveCompactLocked();
            }
        }
        filling_ = false;
        fillEnded_.notify_all();
    });
    PointTable::Scan scan(query, scope, limit);
    // Each vector made compact once, here, while it is at hand: scored in that form, and handed
    // on in it, a third of its size.
    std::vector<float> values;
    std::vector<std::uint16_t> places;
    try {
        memoryReadTable(*database_, stop,
                        [&](const Uuid& id, Collection rowCollection, std::span<const float> vector,
                            const MemoryScope& rowScope, std::string_view text, Date updated) {
                            const PointTable::Compact compact =
                                PointTable::compact(vector, values, places);
                            if (rowCollection == collection) {
                                scan.add(id, compact, rowScope, text);
                            }
                            filling->add(id, rowCollection, compact, rowScope, text, updated);
                        });
    } catch (...) {
        filling->end(false);
        throw;
    }
    filling->end(true);
    return scan.hits();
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
