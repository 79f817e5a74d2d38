#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "TovinMemory/Store/PointTable.h"
#include "TovinMemory/Store/VectorStore.h"
#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

class Database;

// Points kept in the database's `memory` table and cached in memory in a compact form: the table
// is read whole once, by the first operation that needs it (the first search, most often), and
// from then on searches and lists answer from the cache; every change is written through to the
// table before the cache takes it. That one reading is shared by two threads: the caller's reads
// the rows, a helper puts them into the cache batch by batch as they come, so the first search
// costs about what reading the table costs and answers from the filled cache, and every search
// after it costs what the cache costs. Nothing else opens the database again.
//
// Without a database it works on the cache alone and never fails. With one, a failed reading is
// passed on and tried again by the next operation (the store never answers from a cache it
// could not fill); a failed write is rolled back and passed on, and the cache keeps its state.
// Rows that do not read (an unknown collection, an id or scope that does not parse, wrong value
// types) are skipped and stay in the table untouched.
//
// Threads: any. Writes and the reading run one at a time, each holding the writer lock across
// its transaction and its cache update, so cache and table never disagree; searches and lists
// hold the cache's lock only while they scan. A stop ends the reading with Cancelled, and the
// next operation reads again.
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
    // Reads the table into the cache unless it was read; called with writer_ held.
    void loadLocked(const std::stop_token& stop);
    // The cache filled: reads the table when no operation has yet.
    void ensureLoaded(const std::stop_token& stop);
    // One change: `table` runs in a transaction (when there is a database), then `cache` applies
    // the same change to the cache, under the writer lock.
    void write(const std::stop_token& stop, const std::function<void()>& table,
               const std::function<void(PointTable&)>& cache);

    std::shared_ptr<Database> database_;
    std::mutex writer_;
    std::shared_mutex cacheMutex_;
    PointTable cache_;
    std::atomic<bool> loaded_{false};
};

}  // namespace tovin
