#include "TovinMemory/Store/PointTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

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

// As the cosine of two vectors of one length whose sums of squares are given: a value that is not
// finite on either side makes it NaN (the dot product, only asked for then, adds finite values).
template <class Dot>
float memoryScore(float querySquares, float squares, Dot dot) {
    if (!std::isfinite(querySquares) || !std::isfinite(squares)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const float n = querySquares * squares;
    return n != 0 ? dot() / std::sqrt(n) : 0.0f;
}

// Puts the best `limit` of `scored` first, in order (the rest are cut off unordered), and gives
// their count.
template <class Scored>
std::size_t memoryBest(std::vector<Scored>& scored, std::size_t limit) {
    const std::size_t keep = std::min(limit, scored.size());
    std::partial_sort(
        scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
        [](const Scored& a, const Scored& b) { return memoryScoresHigher(a.score, b.score); });
    return keep;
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

template <class T>
T* PointTable::Rows::Arena<T>::take(std::size_t count) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    constexpr std::size_t kPiece = 4 * kLargePage;
    if (count > left_) {
        const std::size_t bytes =
            (std::max(kPiece, count * sizeof(T)) + kLargePage - 1) / kLargePage * kLargePage;
        void* piece = std::aligned_alloc(kLargePage, bytes);
        if (piece == nullptr) {
            throw std::bad_alloc();
        }
        ::madvise(piece, bytes, MADV_HUGEPAGE);
        pieces_.emplace_back(static_cast<T*>(piece));
        next_ = pieces_.back().get();
        left_ = bytes / sizeof(T);
    }
    T* taken = next_;
    next_ += count;
    left_ -= count;
    return taken;
}

std::vector<float> PointTable::Rows::row(std::size_t i) const {
    const Stored& at = stored[i];
    if (at.places == nullptr) {
        return std::vector<float>(at.values, at.values + at.count);
    }
    std::vector<float> vector(width, 0.0f);
    for (std::size_t k = 0; k < at.count; ++k) {
        vector[at.places[k]] = at.values[k];
    }
    return vector;
}

PointTable::Compact PointTable::Rows::compactOf(std::size_t i) const {
    const Stored& at = stored[i];
    Compact point;
    point.values = std::span<const float>(at.values, at.count);
    point.whole = at.places == nullptr;
    if (!point.whole) {
        point.places = std::span<const std::uint16_t>(at.places, at.count);
    }
    point.width = width;
    point.squares = squares[i];
    return point;
}

float PointTable::Rows::dot(std::size_t i, std::span<const float> query) const {
    return PointTable::dot(compactOf(i), query);
}

float PointTable::dot(const Compact& point, std::span<const float> query) {
    // Only for a point whose values are all finite (a search scores any other NaN): then the
    // query's zeros, and the point's zeros left out, add nothing, and the sum is that of the
    // whole vectors in the same order.
    const float* values = point.values.data();
    float sum = 0.0f;
    if (point.whole) {
        for (std::size_t j = 0; j < point.values.size(); ++j) {
            sum += query[j] * values[j];
        }
        return sum;
    }
    const std::uint16_t* places = point.places.data();
    for (std::size_t k = 0; k < point.values.size(); ++k) {
        sum += query[places[k]] * values[k];
    }
    return sum;
}

PointTable::Compact PointTable::compact(std::span<const float> vector, std::vector<float>& values,
                                        std::vector<std::uint16_t>& places) {
    Compact point;
    point.width = vector.size();
    point.squares = sumOfSquares(vector);
    // A place costs half a value: a vector more than two thirds full is kept whole, as is one
    // longer than a place can count.
    if (vector.size() <= 65536) {
        // The values that are not zero and their places, gathered with no branch on each value:
        // which of a sentence's values are zero cannot be foreseen, and a branch that guesses
        // wrong at every other value costs more than the rest of the work.
        values.resize(vector.size());
        places.resize(vector.size());
        std::size_t nonzero = 0;
        for (std::size_t j = 0; j < vector.size(); ++j) {
            values[nonzero] = vector[j];
            places[nonzero] = static_cast<std::uint16_t>(j);
            nonzero += vector[j] != 0.0f ? 1 : 0;
        }
        if (nonzero * 3 <= vector.size() * 2) {
            point.values = std::span<const float>(values.data(), nonzero);
            point.places = std::span<const std::uint16_t>(places.data(), nonzero);
            return point;
        }
    }
    point.whole = true;
    point.values = vector;
    return point;
}

PointTable::Rows::Stored PointTable::Rows::store(const Compact& vector) {
    Stored at;
    float* values = this->values.take(vector.values.size());
    std::copy(vector.values.begin(), vector.values.end(), values);
    at.values = values;
    if (!vector.whole) {
        std::uint16_t* places = this->places.take(vector.places.size());
        std::copy(vector.places.begin(), vector.places.end(), places);
        at.places = places;
    }
    at.count = vector.values.size();
    held += at.count;
    return at;
}

void PointTable::Rows::compact() {
    Arena<float> oldValues = std::move(values);
    Arena<std::uint16_t> oldPlaces = std::move(places);
    values = {};
    places = {};
    held = 0;
    unused = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored[i] = store(compactOf(i));
    }
}

void PointTable::Rows::put(const Uuid& id, const Compact& vector, const MemoryScope& scope,
                           std::string text, Date updated) {
    if (size() == 0 && apart.empty()) {
        width = vector.width;
    }
    if (vector.width != width) {
        remove(id);
        std::vector<float> whole(vector.width, 0.0f);
        for (std::size_t k = 0; k < vector.values.size(); ++k) {
            whole[vector.whole ? k : vector.places[k]] = vector.values[k];
        }
        apart.insert_or_assign(id,
                               VectorPoint{id, std::move(whole), scope, std::move(text), updated});
        return;
    }
    apart.erase(id);
    auto [found, added] = rows.try_emplace(id, size());
    const std::size_t at = found->second;
    if (added) {
        stored.push_back(store(vector));
        squares.push_back(vector.squares);
        ids.push_back(id);
        scopes.push_back(scope);
        texts.push_back(std::move(text));
        this->updated.push_back(updated);
    } else {
        unused += stored[at].count;
        stored[at] = store(vector);
        squares[at] = vector.squares;
        scopes[at] = scope;
        texts[at] = std::move(text);
        this->updated[at] = updated;
    }
    if (unused * 2 > held) {
        compact();
    }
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
    unused += stored[at].count;
    if (at != last) {
        stored[at] = stored[last];
        squares[at] = squares[last];
        ids[at] = ids[last];
        scopes[at] = std::move(scopes[last]);
        texts[at] = std::move(texts[last]);
        updated[at] = updated[last];
        rows[ids[at]] = at;
    }
    stored.pop_back();
    squares.pop_back();
    ids.pop_back();
    scopes.pop_back();
    texts.pop_back();
    updated.pop_back();
    if (last == 0 && apart.empty()) {
        width = 0;
    }
    if (stored.empty()) {
        values.clear();
        places.clear();
        held = 0;
        unused = 0;
    } else if (unused * 2 > held) {
        compact();
    }
}

void PointTable::put(const std::vector<VectorPoint>& points, Collection collection) {
    for (const VectorPoint& point : points) {
        put(point.id, std::span<const float>(point.vector), point.scope, point.text, point.updated,
            collection);
    }
}

void PointTable::put(const Uuid& id, std::span<const float> vector, const MemoryScope& scope,
                     std::string text, Date updated, Collection collection) {
    put(id, compact(vector, compactValues_, compactPlaces_), scope, std::move(text), updated,
        collection);
}

void PointTable::put(const Uuid& id, const Compact& vector, const MemoryScope& scope,
                     std::string text, Date updated, Collection collection) {
    collections_[collection].put(id, vector, scope, std::move(text), updated);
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
    // The dot products; none when the lengths differ, which scores 0 as the cosine does.
    const bool sameLength = query.size() == held->width && count > 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(held->scopes[i] == scope)) {
            continue;
        }
        float score = 0;
        if (sameLength) {
            score =
                memoryScore(querySquares, held->squares[i], [&] { return held->dot(i, query); });
        }
        scored.push_back({score, i, nullptr});
    }
    for (const auto& [id, point] : held->apart) {
        if (point.scope == scope) {
            scored.push_back(
                {cosine(query, querySquares, point.vector, sumOfSquares(point.vector)), 0, &point});
        }
    }
    const std::size_t keep = memoryBest(scored, limit);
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

void PointTable::forEach(const Each& each) const {
    for (const auto& [collection, held] : collections_) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            each(collection, held.ids[i], held.compactOf(i), held.scopes[i], held.texts[i],
                 held.updated[i]);
        }
        for (const auto& [id, point] : held.apart) {
            Compact whole;
            whole.values = point.vector;
            whole.whole = true;
            whole.width = point.vector.size();
            whole.squares = sumOfSquares(point.vector);
            each(collection, id, whole, point.scope, point.text, point.updated);
        }
    }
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

PointTable::Scan::Scan(std::span<const float> query, const MemoryScope& scope, std::size_t limit)
    : query_(query.begin(), query.end()),
      querySquares_(sumOfSquares(query)),
      scope_(scope),
      limit_(limit),
      pruneAt_(std::max<std::size_t>(64, limit * 4)) {}

void PointTable::Scan::add(const Uuid& id, const Compact& vector, const MemoryScope& scope,
                           std::string_view text) {
    if (!width_) {
        width_ = vector.width;
    }
    if (!(scope == scope_) || limit_ == 0) {
        return;
    }
    if (vector.width != *width_) {
        std::vector<float> whole(vector.width, 0.0f);
        for (std::size_t k = 0; k < vector.values.size(); ++k) {
            whole[vector.whole ? k : vector.places[k]] = vector.values[k];
        }
        apart_.push_back(
            {id, std::string(text), cosine(query_, querySquares_, whole, vector.squares)});
        return;
    }
    float score = 0;
    if (query_.size() == *width_) {
        score = memoryScore(querySquares_, vector.squares, [&] { return dot(vector, query_); });
    }
    if (floor_ && memoryScoresHigher(*floor_, score)) {
        return;
    }
    rows_.push_back({id, std::string(text), score});
    if (rows_.size() >= pruneAt_) {
        prune();
    }
}

void PointTable::Scan::prune() {
    const std::size_t keep = memoryBest(rows_, limit_);
    if (keep == limit_) {
        floor_ = rows_[keep - 1].score;
        // Points as good as the last of the best stay: which of equals is kept is the final
        // choice's, as in `search`.
        const auto below = std::remove_if(
            rows_.begin() + static_cast<std::ptrdiff_t>(keep), rows_.end(),
            [&](const VectorHit& hit) { return memoryScoresHigher(*floor_, hit.score); });
        rows_.erase(below, rows_.end());
    }
    // Many equal scores keep many points: pruned again only once they have doubled.
    if (rows_.size() * 2 >= pruneAt_) {
        pruneAt_ *= 2;
    }
}

std::vector<VectorHit> PointTable::Scan::hits() {
    std::vector<VectorHit> scored = std::move(rows_);
    scored.insert(scored.end(), std::make_move_iterator(apart_.begin()),
                  std::make_move_iterator(apart_.end()));
    scored.resize(memoryBest(scored, limit_));
    return scored;
}

}  // namespace tovin
