#include "TovinMemory/Store/PointTable.h"

#include <algorithm>
#include <cmath>

#include "TovinMemory/Store/Cosine.h"

namespace tovin {

namespace {

struct ScoredMemoryPoint {
    float score;
    const VectorPoint* point;
};

// A strict weak order even with NaN scores: a NaN never goes before anything, and everything
// that is a number goes before a NaN.
bool memoryScoresHigher(const ScoredMemoryPoint& a, const ScoredMemoryPoint& b) {
    if (std::isnan(a.score)) {
        return false;
    }
    return std::isnan(b.score) || a.score > b.score;
}

}  // namespace

std::string_view collectionName(Collection collection) {
    return collection == Collection::memories ? "memories" : "episodes";
}

std::optional<Collection> collectionNamed(std::string_view name) {
    for (Collection collection : allCollections) {
        if (collectionName(collection) == name) {
            return collection;
        }
    }
    return std::nullopt;
}

void PointTable::put(const std::vector<VectorPoint>& points, Collection collection) {
    if (points.empty()) {
        return;
    }
    Points& target = collections_[collection];
    for (const VectorPoint& point : points) {
        target.insert_or_assign(point.id, Entry{point, sumOfSquares(point.vector)});
    }
}

void PointTable::remove(const std::vector<Uuid>& ids, Collection collection) {
    auto found = collections_.find(collection);
    if (found == collections_.end()) {
        return;
    }
    for (const Uuid& id : ids) {
        found->second.erase(id);
    }
}

void PointTable::clear(Collection collection) {
    collections_.erase(collection);
}

const PointTable::Points* PointTable::points(Collection collection) const {
    auto found = collections_.find(collection);
    return found == collections_.end() ? nullptr : &found->second;
}

std::vector<VectorHit> PointTable::search(std::span<const float> query, Collection collection,
                                          const MemoryScope& scope, std::size_t limit) const {
    const Points* held = points(collection);
    if (!held || limit == 0) {
        return {};
    }
    const float querySquares = sumOfSquares(query);
    std::vector<ScoredMemoryPoint> scored;
    scored.reserve(held->size());
    for (const auto& [id, entry] : *held) {
        if (entry.point.scope == scope) {
            scored.push_back(
                {cosine(query, querySquares, entry.point.vector, entry.squares), &entry.point});
        }
    }
    // Only the best `limit` need an order; the rest are cut off.
    const std::size_t keep = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                      scored.end(), memoryScoresHigher);
    std::vector<VectorHit> hits;
    hits.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        hits.push_back({scored[i].point->id, scored[i].point->text, scored[i].score});
    }
    return hits;
}

std::vector<VectorPoint> PointTable::list(Collection collection, const MemoryScope& scope) const {
    std::vector<VectorPoint> result;
    if (const Points* held = points(collection)) {
        for (const auto& [id, entry] : *held) {
            if (entry.point.scope == scope) {
                result.push_back(entry.point);
            }
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const VectorPoint& a, const VectorPoint& b) {
        return a.updated > b.updated;
    });
    return result;
}

}  // namespace tovin
