#pragma once

#include <mutex>

#include "TovinMemory/Store/PointTable.h"
#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

// Points kept in memory only, lost with the object. Never fails (but for a stop asked before an
// operation starts). Thread-safe: one operation at a time.
class InMemoryVectorStore final : public VectorStore {
  public:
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

  private:
    std::mutex mutex_;
    PointTable points_;
};

}  // namespace tovin
