#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

// The points of the local stores, by collection. A collection's vectors lie in one contiguous
// array, value by value: the first values of every point, then the second ones, and so on, each
// point with its sum of squares; ids, scopes, texts and dates are kept in arrays beside it. A
// search walks only the stretches of the values its query holds (a sentence's words fill few of
// them), adding into one score per point. A point whose vector has another length than the rest
// (only while a change of embedder is under way) is kept apart and scored on its own.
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
        std::size_t width = 0;      // values per point; set by the first point
        std::size_t capacity = 0;   // points the array has room for
        std::vector<float> values;  // value j of point i at [j * capacity + i]
        std::vector<float> squares;
        std::vector<Uuid> ids;
        std::vector<MemoryScope> scopes;
        std::vector<std::string> texts;
        std::vector<Date> updated;
        std::unordered_map<Uuid, std::size_t> rows;   // id → row
        std::unordered_map<Uuid, VectorPoint> apart;  // vectors of another length

        std::size_t size() const { return ids.size(); }
        std::vector<float> row(std::size_t i) const;
        void write(std::size_t i, const std::vector<float>& vector);
        void grow();
        void put(const VectorPoint& point);
        void remove(const Uuid& id);
    };

    const Rows* rows(Collection collection) const;

    std::unordered_map<Collection, Rows> collections_;
};

}  // namespace tovin
