#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

// The points of the local stores, by collection. A collection's vectors lie side by side in one
// array, row by row, each with its sum of squares, so a search is one pass over contiguous memory
// with one dot product per point; ids, scopes, texts and dates are kept in arrays beside it. A
// point whose vector has another length than the rows (only while a change of embedder is under
// way) is kept apart and scored on its own.
//
// Not synchronised: its owner guards it.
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
    struct Rows {
        std::size_t width = 0;      // values per row; set by the first row
        std::vector<float> values;  // row i at [i * width, (i + 1) * width)
        std::vector<float> squares;
        std::vector<Uuid> ids;
        std::vector<MemoryScope> scopes;
        std::vector<std::string> texts;
        std::vector<Date> updated;
        std::unordered_map<Uuid, std::size_t> rows;   // id → row
        std::unordered_map<Uuid, VectorPoint> apart;  // vectors of another length

        std::size_t size() const { return ids.size(); }
        std::span<const float> row(std::size_t i) const {
            return {values.data() + i * width, width};
        }
        void put(const VectorPoint& point);
        void remove(const Uuid& id);
    };

    const Rows* rows(Collection collection) const;

    std::unordered_map<Collection, Rows> collections_;
};

}  // namespace tovin
