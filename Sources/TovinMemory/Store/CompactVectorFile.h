#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinMemory/Store/PointTable.h"

namespace tovin {

// The memory table's points as the cache keeps them, in one file beside the database, so that a
// fresh store answers its first search and fills its cache from the file, mapped and read in
// place, instead of the table's rows one by one. The file names the stamp the table had when it
// was written (a value the store changes with every write to the table) and carries a checksum of
// its contents: a file of another stamp, cut short or changed in any byte is not used, and the
// table is read instead. It holds the person's facts, so only its owner may read it.
//
// Layout (this machine's byte order): "TOVINVEC", version (u32), stamp (u32 length + bytes),
// points (u64), contents' length (u64), contents' checksum (u64), zeros to a multiple of 8; then
// each point: collection (u8), id (16 bytes), scope key, text (each u32 length + bytes), updated
// (f64), width (u32), whole (u8), values (u32), sum of squares (f32), zeros to a multiple of 4
// from the contents' start, the values (f32 each), and unless whole their places (u16 each).
class CompactVectorFile {
  public:
    // The file kept beside the database file `database`.
    static std::filesystem::path beside(const std::filesystem::path& database);

    // A file mapped and checked, its points read where they lie.
    class Points {
      public:
        using Each = std::function<void(Collection, const Uuid&, const PointTable::Compact&,
                                        const MemoryScope&, std::string_view text, Date updated)>;
        // Each point in the file's order; false when one does not read (the file is then not to
        // be used) or `stop` was asked.
        bool forEach(const Each& each, const std::stop_token& stop = {}) const;

      private:
        friend class CompactVectorFile;
        std::shared_ptr<const std::uint8_t> mapping_;  // unmapped with the last copy
        const std::uint8_t* points_ = nullptr;
        std::size_t size_ = 0;
        std::uint64_t count_ = 0;
    };

    // The points of `file` when it was written at `stamp` and its contents are whole; nothing
    // otherwise.
    static std::optional<Points> open(const std::filesystem::path& file, const std::string& stamp);
    // The same points put into a table.
    static std::optional<PointTable> read(const std::filesystem::path& file,
                                          const std::string& stamp);
    // Writes `table` as of `stamp`, replacing the file at once (a new file moved over the old).
    // Throws Error when it can't.
    static void write(const std::filesystem::path& file, const PointTable& table,
                      const std::string& stamp);
    // The contents of a file for `table` at `stamp`, as `write` writes them.
    static std::vector<std::uint8_t> encode(const PointTable& table, const std::string& stamp);
};

}  // namespace tovin
