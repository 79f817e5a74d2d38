#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

// The points of the local stores, by collection, each vector in a compact form: of a vector that
// is mostly zeros (a sentence's words and trigrams fill a fifth of its values) only the values
// that are not, each with its place; of any other, all its values. Each point keeps its sum of
// squares; ids, scopes, texts and dates are kept in arrays beside them. A search adds up, per
// point, its values times the query's at the same places, in the order of the places, skipping
// the query's zeros (so scores are those of the whole vectors). A point whose vector has another
// length than the rest (only while a change of embedder is under way) is kept apart and scored on
// its own.
//
// Not synchronised: its owner guards it.
class PointTable {
  public:
    // A vector in the form the table keeps it: its values that are not zero with their places,
    // or all its values when it is mostly full (more than two thirds) or longer than a place can
    // count. Made once per point by `compact`, for putting it and for scoring it.
    struct Compact {
        std::span<const float> values;
        std::span<const std::uint16_t> places;  // one per value; empty when `whole`
        bool whole = false;
        std::size_t width = 0;  // the vector's length
        float squares = 0;      // its sum of squares
    };
    // The compact form of `vector`, in `values` and `places` (kept between calls, so that a
    // reading of many points asks for no memory per point).
    static Compact compact(std::span<const float> vector, std::vector<float>& values,
                           std::vector<std::uint16_t>& places);
    // A point's dot product with `query` of the same width, added up in the order of its places,
    // as every search of the table adds it up. Only for a point whose values are all finite.
    static float dot(const Compact& point, std::span<const float> query);

    // Puts each point in order; a point with an id already held replaces it.
    void put(const std::vector<VectorPoint>& points, Collection collection);
    // One point, its vector given as a store reads it (no copy of it is made before its compact
    // form).
    void put(const Uuid& id, std::span<const float> vector, const MemoryScope& scope,
             std::string text, Date updated, Collection collection);
    // One point already made compact.
    void put(const Uuid& id, const Compact& vector, const MemoryScope& scope, std::string text,
             Date updated, Collection collection);
    void remove(const std::vector<Uuid>& ids, Collection collection);
    void clear(Collection collection);

    // Every point held, each collection's in the order they are kept, its vector in the compact
    // form (whole for a point kept apart).
    using Each = std::function<void(Collection, const Uuid&, const Compact&, const MemoryScope&,
                                    std::string_view text, Date updated)>;
    void forEach(const Each& each) const;

    // Best cosine first, NaN last, at most `limit`; only points of exactly `scope`.
    std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                  const MemoryScope& scope, std::size_t limit) const;
    // Newest first; only points of exactly `scope`.
    std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope) const;

    // A search over points given one at a time and not kept (a table read once): the hits that
    // `search` gives for the same points put in the same order.
    class Scan {
      public:
        Scan(std::span<const float> query, const MemoryScope& scope, std::size_t limit);
        void add(const Uuid& id, const Compact& vector, const MemoryScope& scope,
                 std::string_view text);
        std::vector<VectorHit> hits();

      private:
        std::vector<float> query_;
        float querySquares_;
        MemoryScope scope_;
        std::size_t limit_;
        std::optional<std::size_t> width_;  // of the first point, as a table's
        // The points of the scope that may still be among the best, scored: those below the
        // `limit`-th best score so far (`floor_`) are let go as they come, their texts never
        // copied.
        std::vector<VectorHit> rows_;
        std::vector<VectorHit> apart_;  // those of another length
        std::optional<float> floor_;
        std::size_t pruneAt_;
        void prune();
    };

  private:
    // Room for one vector's compact form while it is put.
    std::vector<float> compactValues_;
    std::vector<std::uint16_t> compactPlaces_;

    struct Rows {
        // A point's values: those that are not zero with their places, or all of them (no
        // places), in the arenas below.
        struct Stored {
            const float* values = nullptr;
            const std::uint16_t* places = nullptr;
            std::size_t count = 0;
        };
        // Memory for many points' values in large pieces, never moved: a point's values are
        // taken from the end of the last piece, and given back only all at once. The pieces ask
        // the system for large pages, which a table of many points fills with far fewer faults.
        template <class T>
        class Arena {
          public:
            T* take(std::size_t count);
            void clear() { pieces_.clear(), left_ = 0, next_ = nullptr; }

          private:
            struct Free {
                void operator()(void* piece) const { std::free(piece); }
            };
            std::vector<std::unique_ptr<T, Free>> pieces_;
            std::size_t left_ = 0;
            T* next_ = nullptr;
        };

        std::size_t width = 0;  // values per point; set by the first point
        std::vector<Stored> stored;
        Arena<float> values;
        Arena<std::uint16_t> places;
        std::size_t held = 0;    // values taken for points
        std::size_t unused = 0;  // of them, those of points replaced or removed since
        std::vector<float> squares;
        std::vector<Uuid> ids;
        std::vector<MemoryScope> scopes;
        std::vector<std::string> texts;
        std::vector<Date> updated;
        std::unordered_map<Uuid, std::size_t> rows;   // id → row
        std::unordered_map<Uuid, VectorPoint> apart;  // vectors of another length

        std::size_t size() const { return ids.size(); }
        std::vector<float> row(std::size_t i) const;
        // Point i's dot product with `query`, for a point whose values are all finite.
        float dot(std::size_t i, std::span<const float> query) const;
        Stored store(const Compact& vector);
        // Copies every point's values into fresh arenas, leaving out what no point holds.
        void compact();
        void put(const Uuid& id, const Compact& vector, const MemoryScope& scope, std::string text,
                 Date updated);
        Compact compactOf(std::size_t i) const;
        void remove(const Uuid& id);
    };

    const Rows* rows(Collection collection) const;

    std::unordered_map<Collection, Rows> collections_;
};

}  // namespace tovin
