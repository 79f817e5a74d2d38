#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TovinMemory/Store/PointTable.h"

namespace tovin {

// The memory table's points as the cache keeps them, in one file beside the database, so that a
// fresh store fills its cache with one read of a file instead of the table's rows one by one. The
// file names the stamp the table had when it was written (a value the store changes with every
// write to the table) and carries a checksum of its contents: a file of another stamp, cut short
// or changed in any byte is not used, and the table is read instead. It holds the person's facts,
// so only its owner may read it.
//
// Layout (this machine's byte order): "TOVINVEC", version (u32), stamp (u32 length + bytes),
// points (u64), contents' length (u64), contents' checksum (u64); then each point: collection
// (u8), id (16 bytes), scope key, text (each u32 length + bytes), updated (f64), width (u32),
// whole (u8), values (u32), sum of squares (f32), the values (f32 each), and unless whole their
// places (u16 each).
class CompactVectorFile {
  public:
    // The file kept beside the database file `database`.
    static std::filesystem::path beside(const std::filesystem::path& database);

    // The points of `file` when it was written at `stamp` and reads whole; nothing otherwise.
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
