#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "TovinMemory/Store/CompactVectorFile.h"
#include "TovinMemory/Store/PointTable.h"
#include "TovinMemory/Store/VectorStore.h"
#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

class Database;

// Points kept in the database's `memory` table and cached in memory in a compact form: the table
// is read whole once, searches and lists answer from the cache, and every change is written
// through to the table before the cache takes it. The first search reads its answer from the
// table in one pass (the answer the cache gives), and that same reading fills the cache: each
// row, made compact as it is read, goes to a thread of the store's that puts it into the cache,
// which is in place a moment after the search has answered. The table is never read twice and
// nothing opens the database again. Every other operation (a later search included) waits for
// that moment, or fills the cache itself when nothing has yet.
//
// A store over a database file keeps the cache's points in a file beside it too
// (CompactVectorFile), written as of a stamp that every write to the table changes in the same
// transaction: a fresh store whose file has the table's stamp and reads whole answers its first
// search from it and fills its cache from it, and reads the table only otherwise (a store made
// before the file, a file cut short, damaged or older than the table). A change removes the file
// (so nothing forgotten stays in it); it is written again after the cache was filled from the
// table, and when the store ends after a change. A file left older than the table (a run that ended
// without its store ending) is not used.
//
// Without a database it works on the cache alone and never fails. With one, a failed reading is
// passed on and tried again by the next operation (the store never answers from a cache it
// could not fill); a failed write is rolled back and passed on, and the cache keeps its state.
// Rows that do not read (an unknown collection, an id or scope that does not parse, wrong value
// types) are skipped and stay in the table untouched.
//
// Threads: any. Writes and readings of the table run one at a time, each holding the writer lock
// across its transaction and its cache update, so cache and table never disagree; searches and
// lists hold the cache's lock only while they scan. A stop ends a reading with Cancelled (and the
// next operation reads again), or a wait for the cache. The thread that fills the cache ends with
// the store (it is stopped and waited for).
class DatabaseVectorStore : public VectorStore {
  public:
    explicit DatabaseVectorStore(std::shared_ptr<Database> database);
    ~DatabaseVectorStore() override;
    DatabaseVectorStore(const DatabaseVectorStore&) = delete;
    DatabaseVectorStore& operator=(const DatabaseVectorStore&) = delete;

    void prepare(int dimensions, std::stop_token stop) override;
    void upsert(const std::vector<VectorPoint>& points, Collection collection,
                std::stop_token stop) override;
    std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                  const MemoryScope& scope, std::size_t limit,
                                  std::stop_token stop) override;
    std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope,
                                  std::stop_token stop) override;
    void remove(const std::vector<Uuid>& ids, Collection collection, std::stop_token stop) override;
    void recreate(Collection collection, int dimensions, std::stop_token stop) override;

    // A vector as the table keeps it: each value as an IEEE-754 binary32 in this machine's byte
    // order, no header, 4·n bytes.
    static Bytes bytes(std::span<const float> vector);
    // The reverse: as many whole 4-byte values as the blob holds from its start; 1 to 3 trailing
    // bytes are ignored.
    static std::vector<float> floats(std::span<const std::uint8_t> blob);

  private:
    struct Filling;
    // The first search: its answer from the table, read once, and the same rows handed to the
    // thread that fills the cache. Called with writer_ held, the cache not filled and no filling
    // under way.
    std::vector<VectorHit> searchFilling(std::span<const float> query, Collection collection,
                                         const MemoryScope& scope, std::size_t limit,
                                         const std::stop_token& stop);
    // The first search when the file beside the database is the table's: its answer from the
    // file, read in place, and the cache filled from the same file by the store's thread, in
    // place a moment after. Nothing when the file is not to be used. Called as searchFilling is.
    std::optional<std::vector<VectorHit>> searchCompact(std::span<const float> query,
                                                        Collection collection,
                                                        const MemoryScope& scope, std::size_t limit,
                                                        const std::stop_token& stop);
    // The file beside the database when it has the table's stamp and reads whole; with writer_
    // held.
    std::optional<CompactVectorFile::Points> openCompactLocked();
    // Reads the table into the cache unless it was read; called with writer_ held and no filling
    // under way.
    void loadLocked(const std::stop_token& stop);
    // The cache filled: waits for the filling under way, or reads the table here. With `lock`
    // (on writer_) held.
    void ensureLoadedLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop);
    void ensureLoaded(const std::stop_token& stop);
    // The table's stamp, empty when it has none. With writer_ held.
    std::string stampLocked();
    // Fills the cache from the file beside the database when it is the table's; with writer_
    // held.
    bool loadCompactLocked();
    // Writes the file beside the database from the cache, first giving the table a stamp when it
    // has none; a failure leaves the file older than the table. With writer_ held.
    void saveCompactLocked() noexcept;
    // One change: `table` runs in a transaction (when there is a database), then `cache` applies
    // the same change to the cache, under the writer lock.
    void write(const std::stop_token& stop, const std::function<void()>& table,
               const std::function<void(PointTable&)>& cache);

    std::shared_ptr<Database> database_;
    std::mutex writer_;
    std::shared_mutex cacheMutex_;
    PointTable cache_;
    std::atomic<bool> loaded_{false};
    std::optional<std::filesystem::path> compactFile_;  // none without a database file
    bool compactStale_ = false;                         // guarded by writer_
    bool filling_ = false;                              // guarded by writer_
    // The file the cache is being filled from, while it is: searches meanwhile read it too, as
    // the first did, instead of waiting for the cache. Guarded by writer_.
    std::shared_ptr<const CompactVectorFile::Points> fillingFrom_;
    std::condition_variable_any fillEnded_;  // with writer_
    std::jthread filler_;                    // last: stopped and joined before the rest goes
};

}  // namespace tovin
