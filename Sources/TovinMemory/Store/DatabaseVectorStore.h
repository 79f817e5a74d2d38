#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "TovinMemory/Store/PointTable.h"
#include "TovinMemory/Store/VectorStore.h"
#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

class Database;

// Points kept in the database's `memory` table and cached in memory in a compact form: the table
// is read whole once, searches and lists answer from the cache, and every change is written
// through to the table before the cache takes it. With a database in a file, the first search
// reads its answer from the table in one pass (the answer the cache gives) and the cache is then
// filled in the background on a connection of its own; meanwhile searches read the table too, and
// changes are written to the table and kept to be made to the cache once it is filled. Any other
// operation waits for the filling, or fills the cache itself when none runs.
//
// Without a database it works on the cache alone and never fails. With one, a failed first read
// is passed on and tried again by the next operation (the store never answers from a cache it
// could not fill); a failed write is rolled back and passed on, and the cache keeps its state.
// Rows that do not read (an unknown collection, an id or scope that does not parse, wrong value
// types) are skipped and stay in the table untouched.
//
// Threads: any. Writes run one at a time, each holding the writer lock across its transaction and
// its cache update, so cache and table never disagree; searches and lists hold the cache's lock
// only while they scan. The background filling ends with the store (it is stopped and waited
// for).
class DatabaseVectorStore : public VectorStore {
  public:
    explicit DatabaseVectorStore(std::shared_ptr<Database> database);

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
    // Reads the table once it has been read successfully; called with writer_ held.
    void loadLocked();
    // The cache filled: waits for the background filling, or fills it here when none runs.
    void ensureLoaded(const std::stop_token& stop);
    // Starts the background filling when the cache is not filled and none runs; with writer_
    // held.
    void startLoadingLocked();
    // One change: `table` runs in a transaction (when there is a database), then `cache` applies
    // the same change to the cache (or is kept for it while it fills), under the writer lock.
    void write(const std::stop_token& stop, const std::function<void()>& table,
               std::function<void(PointTable&)> cache);

    std::shared_ptr<Database> database_;
    std::mutex writer_;
    std::shared_mutex cacheMutex_;
    PointTable cache_;
    std::atomic<bool> loaded_{false};
    // The background filling: running while `loading_`, with the changes written meanwhile.
    bool loading_ = false;                                   // guarded by writer_
    std::vector<std::function<void(PointTable&)>> pending_;  // guarded by writer_
    std::condition_variable_any loadEnded_;                  // with writer_
    std::jthread loader_;  // last: stopped and joined before the rest goes
};

}  // namespace tovin
