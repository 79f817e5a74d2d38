#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

// The points of the local stores, by collection and id, each with its sum of squares so a scan
// computes one dot product per point. Not synchronised: its owner guards it.
class PointTable {
  public:
    // Puts each point in order; a point with an id already held replaces it.
    void put(const std::vector<VectorPoint>& points, Collection collection);
    void remove(const std::vector<Uuid>& ids, Collection collection);
    void clear(Collection collection);

    // Best cosine first, NaN last, at most `limit`; only points of exactly `scope`.
    std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                  const MemoryScope& scope, std::size_t limit) const;
    // Newest first; only points of exactly `scope`.
    std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope) const;

  private:
    struct Entry {
        VectorPoint point;
        float squares = 0;
    };
    using Points = std::unordered_map<Uuid, Entry>;

    const Points* points(Collection collection) const;

    std::unordered_map<Collection, Points> collections_;
};

}  // namespace tovin
