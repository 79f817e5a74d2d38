#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Memory/MemoryScope.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The two kinds of remembered entries, each kept apart in every store.
enum class Collection { memories, episodes };

inline constexpr std::array<Collection, 2> allCollections{Collection::memories,
                                                          Collection::episodes};

// "memories" or "episodes": the collection's name in the database table and on a server.
std::string_view collectionName(Collection collection);
// The collection a name names; nothing for any other text.
std::optional<Collection> collectionNamed(std::string_view name);

// One stored entry: a text with its sentence vector. A point written with an id its collection
// already holds replaces that point.
struct VectorPoint {
    Uuid id;
    std::vector<float> vector;
    MemoryScope scope = MemoryScope::person();
    std::string text;
    Date updated;

    friend bool operator==(const VectorPoint&, const VectorPoint&) = default;
};

// One search result: the point's id and text, and its similarity to the query (for the local
// stores the cosine, from -1 to 1, and 0 when the lengths differ).
struct VectorHit {
    Uuid id;
    std::string text;
    float score = 0;

    friend bool operator==(const VectorHit&, const VectorHit&) = default;
};

// Where the memory service keeps its points. Records cross as copies.
//
// Threads: any; a store's operations may be called from several threads at once. Every
// operation blocks until done; a stop requested before it starts (or, for a store that talks to a
// server, while it waits) throws Cancelled. Failures are the store's own errors, passed on
// unchanged. No score threshold is applied inside a store.
class VectorStore {
  public:
    virtual ~VectorStore() = default;

    // Makes both collections ready for vectors of `dimensions` values. Calling it again does no
    // harm.
    virtual void prepare(int dimensions, std::stop_token stop) = 0;
    // Stores each point, in order, replacing a point with the same id. Nothing for no points.
    virtual void upsert(const std::vector<VectorPoint>& points, Collection collection,
                        std::stop_token stop) = 0;
    // The points of exactly `scope`, best score first, at most `limit` of them. A score that is
    // not a number ranks last.
    virtual std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                          const MemoryScope& scope, std::size_t limit,
                                          std::stop_token stop) = 0;
    // The points of exactly `scope`, newest first.
    virtual std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope,
                                          std::stop_token stop) = 0;
    // Removes the points with these ids; an id that is not stored is no error.
    virtual void remove(const std::vector<Uuid>& ids, Collection collection,
                        std::stop_token stop) = 0;
    // Empties the collection and makes it ready for vectors of a new length (after a change of
    // embedder, before the stored texts are embedded again).
    virtual void recreate(Collection collection, int dimensions, std::stop_token stop) = 0;
};

}  // namespace tovin
