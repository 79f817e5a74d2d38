#include "TovinMemory/Store/PointTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TovinMemory/Store/Cosine.h"

namespace tovin {

namespace {

// A strict weak order even with NaN scores: a NaN never goes before anything, and everything
// that is a number goes before a NaN.
bool memoryScoresHigher(float a, float b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a > b;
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

std::vector<float> PointTable::Rows::row(std::size_t i) const {
    std::vector<float> vector(width);
    for (std::size_t j = 0; j < width; ++j) {
        vector[j] = values[j * capacity + i];
    }
    return vector;
}

void PointTable::Rows::write(std::size_t i, const std::vector<float>& vector) {
    for (std::size_t j = 0; j < width; ++j) {
        values[j * capacity + i] = vector[j];
    }
}

void PointTable::Rows::grow() {
    const std::size_t bigger = std::max<std::size_t>(16, capacity * 2);
    std::vector<float> moved(width * bigger, 0.0f);
    for (std::size_t j = 0; j < width; ++j) {
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(j * capacity), size(),
                    moved.begin() + static_cast<std::ptrdiff_t>(j * bigger));
    }
    values = std::move(moved);
    capacity = bigger;
}

void PointTable::Rows::put(const VectorPoint& point) {
    if (size() == 0 && apart.empty()) {
        width = point.vector.size();
    }
    if (point.vector.size() != width) {
        remove(point.id);
        apart.insert_or_assign(point.id, point);
        return;
    }
    apart.erase(point.id);
    auto [found, added] = rows.try_emplace(point.id, size());
    const std::size_t at = found->second;
    if (added) {
        if (size() == capacity) {
            grow();
        }
        squares.push_back(0);
        ids.push_back(point.id);
        scopes.push_back(point.scope);
        texts.push_back(point.text);
        updated.push_back(point.updated);
    } else {
        scopes[at] = point.scope;
        texts[at] = point.text;
        updated[at] = point.updated;
    }
    write(at, point.vector);
    squares[at] = sumOfSquares(point.vector);
}

void PointTable::Rows::remove(const Uuid& id) {
    if (apart.erase(id) > 0) {
        return;
    }
    auto found = rows.find(id);
    if (found == rows.end()) {
        return;
    }
    // The last point takes the removed one's place.
    const std::size_t at = found->second;
    const std::size_t last = size() - 1;
    rows.erase(found);
    if (at != last) {
        for (std::size_t j = 0; j < width; ++j) {
            values[j * capacity + at] = values[j * capacity + last];
        }
        squares[at] = squares[last];
        ids[at] = ids[last];
        scopes[at] = std::move(scopes[last]);
        texts[at] = std::move(texts[last]);
        updated[at] = updated[last];
        rows[ids[at]] = at;
    }
    squares.pop_back();
    ids.pop_back();
    scopes.pop_back();
    texts.pop_back();
    updated.pop_back();
    if (last == 0 && apart.empty()) {
        width = 0;
        capacity = 0;
        values.clear();
    }
}

void PointTable::put(const std::vector<VectorPoint>& points, Collection collection) {
    if (points.empty()) {
        return;
    }
    Rows& target = collections_[collection];
    for (const VectorPoint& point : points) {
        target.put(point);
    }
}

void PointTable::remove(const std::vector<Uuid>& ids, Collection collection) {
    auto found = collections_.find(collection);
    if (found == collections_.end()) {
        return;
    }
    for (const Uuid& id : ids) {
        found->second.remove(id);
    }
}

void PointTable::clear(Collection collection) {
    collections_.erase(collection);
}

const PointTable::Rows* PointTable::rows(Collection collection) const {
    auto found = collections_.find(collection);
    return found == collections_.end() ? nullptr : &found->second;
}

std::vector<VectorHit> PointTable::search(std::span<const float> query, Collection collection,
                                          const MemoryScope& scope, std::size_t limit) const {
    const Rows* held = rows(collection);
    if (!held || limit == 0) {
        return {};
    }
    const float querySquares = sumOfSquares(query);
    struct Scored {
        float score;
        std::size_t row;           // of the rows, or
        const VectorPoint* apart;  // a point kept apart
    };
    std::vector<Scored> scored;
    scored.reserve(held->size() + held->apart.size());
    const std::size_t count = held->size();
    // The dot products, one stretch of values at a time; none when the lengths differ, which
    // scores 0 as the cosine does.
    std::vector<float> dots;
    if (query.size() == held->width && count > 0) {
        dots.assign(count, 0.0f);
        for (std::size_t j = 0; j < held->width; ++j) {
            const float q = query[j];
            if (q == 0.0f) {
                continue;
            }
            const float* stretch = held->values.data() + j * held->capacity;
            float* out = dots.data();
            for (std::size_t i = 0; i < count; ++i) {
                out[i] += q * stretch[i];
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!(held->scopes[i] == scope)) {
            continue;
        }
        float score = 0;
        if (!dots.empty()) {
            // As the cosine of the two vectors: a value that is not finite on either side makes
            // the whole product NaN, though the query's zeros were skipped.
            const float n = querySquares * held->squares[i];
            if (!std::isfinite(querySquares) || !std::isfinite(held->squares[i])) {
                score = std::numeric_limits<float>::quiet_NaN();
            } else if (n != 0) {
                score = dots[i] / std::sqrt(n);
            }
        }
        scored.push_back({score, i, nullptr});
    }
    for (const auto& [id, point] : held->apart) {
        if (point.scope == scope) {
            scored.push_back(
                {cosine(query, querySquares, point.vector, sumOfSquares(point.vector)), 0, &point});
        }
    }
    // Only the best `limit` need an order; the rest are cut off.
    const auto higher = [](const Scored& a, const Scored& b) {
        return memoryScoresHigher(a.score, b.score);
    };
    const std::size_t keep = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                      scored.end(), higher);
    std::vector<VectorHit> hits;
    hits.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        const Scored& best = scored[i];
        if (best.apart) {
            hits.push_back({best.apart->id, best.apart->text, best.score});
        } else {
            hits.push_back({held->ids[best.row], held->texts[best.row], best.score});
        }
    }
    return hits;
}

std::vector<VectorPoint> PointTable::list(Collection collection, const MemoryScope& scope) const {
    std::vector<VectorPoint> result;
    if (const Rows* held = rows(collection)) {
        for (std::size_t i = 0; i < held->size(); ++i) {
            if (held->scopes[i] == scope) {
                result.push_back({held->ids[i], held->row(i), held->scopes[i], held->texts[i],
                                  held->updated[i]});
            }
        }
        for (const auto& [id, point] : held->apart) {
            if (point.scope == scope) {
                result.push_back(point);
            }
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const VectorPoint& a, const VectorPoint& b) {
        return a.updated > b.updated;
    });
    return result;
}

}  // namespace tovin
