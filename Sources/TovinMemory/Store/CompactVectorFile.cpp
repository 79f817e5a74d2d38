#include "TovinMemory/Store/CompactVectorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string_view>

#include "TovinPlatform/Files/Files.h"

namespace tovin {

namespace {

constexpr std::string_view compactMagic = "TOVINVEC";
constexpr std::uint32_t compactVersion = 1;
// Far more than any person's memory holds, far less than the machine's memory.
constexpr std::size_t compactMostBytes = std::size_t{8} << 30;

// Four lanes of multiply-xor over 8-byte words, so that a file of a hundred megabytes is checked
// in a few milliseconds; any changed byte changes it.
std::uint64_t compactChecksum(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t prime = 0x9E3779B97F4A7C15ull;
    std::uint64_t lanes[4] = {1, 2, 3, 4};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at + 8 * lane, 8);
            lanes[lane] = (lanes[lane] ^ word) * prime;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    std::uint64_t sum = size;
    for (; at < size; ++at) {
        sum = (sum ^ data[at]) * prime;
    }
    for (const std::uint64_t lane : lanes) {
        sum = (sum ^ lane) * prime;
        sum ^= sum >> 31;
    }
    return sum;
}

class CompactWriter {
  public:
    std::vector<std::uint8_t> bytes;

    template <class T>
    void put(T value) {
        const auto at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
    void put(std::string_view text) {
        put(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    template <class T>
    void put(std::span<const T> values) {
        const auto at = bytes.size();
        bytes.resize(at + values.size_bytes());
        if (!values.empty()) {
            std::memcpy(bytes.data() + at, values.data(), values.size_bytes());
        }
    }
};

// Reads what a writer put, failing (nothing) at the first value that runs past the end.
class CompactReader {
  public:
    CompactReader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    template <class T>
    bool get(T& value) {
        if (static_cast<std::size_t>(end_ - at_) < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool get(std::string_view& text) {
        std::uint32_t size = 0;
        if (!get(size) || static_cast<std::size_t>(end_ - at_) < size) {
            return false;
        }
        text = std::string_view(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return true;
    }
    // `count` values of T copied out into `into` (the file's bytes need not be aligned for T).
    template <class T>
    bool get(std::size_t count, std::vector<T>& into) {
        if (static_cast<std::size_t>(end_ - at_) / sizeof(T) < count) {
            return false;
        }
        into.resize(count);
        if (count > 0) {
            std::memcpy(into.data(), at_, count * sizeof(T));
        }
        at_ += count * sizeof(T);
        return true;
    }
    const std::uint8_t* at() const { return at_; }
    bool done() const { return at_ == end_; }

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

}  // namespace

std::filesystem::path CompactVectorFile::beside(const std::filesystem::path& database) {
    return database.string() + "-vectors";
}

std::vector<std::uint8_t> CompactVectorFile::encode(const PointTable& table,
                                                    const std::string& stamp) {
    CompactWriter points;
    std::uint64_t count = 0;
    table.forEach([&](Collection collection, const Uuid& id, const PointTable::Compact& vector,
                      const MemoryScope& scope, std::string_view text, Date updated) {
        points.put(static_cast<std::uint8_t>(collection));
        points.put(std::span<const std::uint8_t>(id.bytes()));
        points.put(std::string_view(scope.key()));
        points.put(text);
        points.put(updated.secondsSinceReference());
        points.put(static_cast<std::uint32_t>(vector.width));
        points.put(static_cast<std::uint8_t>(vector.whole ? 1 : 0));
        points.put(static_cast<std::uint32_t>(vector.values.size()));
        points.put(vector.squares);
        points.put(vector.values);
        if (!vector.whole) {
            points.put(vector.places);
        }
        ++count;
    });
    CompactWriter file;
    file.bytes.reserve(points.bytes.size() + 64 + stamp.size());
    file.bytes.insert(file.bytes.end(), compactMagic.begin(), compactMagic.end());
    file.put(compactVersion);
    file.put(std::string_view(stamp));
    file.put(count);
    file.put(static_cast<std::uint64_t>(points.bytes.size()));
    file.put(compactChecksum(points.bytes.data(), points.bytes.size()));
    file.bytes.insert(file.bytes.end(), points.bytes.begin(), points.bytes.end());
    return std::move(file.bytes);
}

void CompactVectorFile::write(const std::filesystem::path& file, const PointTable& table,
                              const std::string& stamp) {
    const std::vector<std::uint8_t> bytes = encode(table, stamp);
    files::writeAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
}

std::optional<PointTable> CompactVectorFile::read(const std::filesystem::path& file,
                                                  const std::string& stamp) {
    // Read in large pieces straight into a buffer of the file's size, which is not cleared first:
    // the file is the whole of a fresh store's first recall.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uintmax_t>(status.st_size) > compactMostBytes) {
        ::close(fd);
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    std::unique_ptr<std::uint8_t[]> contents(new std::uint8_t[length]);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t piece = ::read(fd, contents.get() + got, length - got);
        if (piece < 0 && errno == EINTR) {
            continue;
        }
        if (piece <= 0) {
            break;
        }
        got += static_cast<std::size_t>(piece);
    }
    ::close(fd);
    if (got != length || length < compactMagic.size() ||
        std::memcmp(contents.get(), compactMagic.data(), compactMagic.size()) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* data = contents.get();
    CompactReader header(data + compactMagic.size(), length - compactMagic.size());
    std::uint32_t version = 0;
    std::string_view written;
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    if (!header.get(version) || version != compactVersion || !header.get(written) ||
        written != stamp || !header.get(count) || !header.get(size) || !header.get(checksum)) {
        return std::nullopt;
    }
    const std::size_t offset = static_cast<std::size_t>(header.at() - data);
    if (length - offset != size || compactChecksum(data + offset, size) != checksum) {
        return std::nullopt;
    }
    CompactReader points(data + offset, size);
    PointTable table;
    std::vector<float> values;
    std::vector<std::uint16_t> places;
    std::array<std::uint8_t, 16> idBytes{};
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t collection = 0;
        std::string_view scopeKey;
        std::string_view text;
        double updated = 0;
        std::uint32_t width = 0;
        std::uint8_t whole = 0;
        std::uint32_t stored = 0;
        PointTable::Compact vector;
        if (!points.get(collection) || !points.get(idBytes) || !points.get(scopeKey) ||
            !points.get(text) || !points.get(updated) || !points.get(width) || !points.get(whole) ||
            !points.get(stored) || !points.get(vector.squares) || !points.get(stored, values) ||
            (whole == 0 && !points.get(stored, places))) {
            return std::nullopt;
        }
        const auto scope = MemoryScope::fromKey(scopeKey);
        const bool known = collection == static_cast<std::uint8_t>(Collection::memories) ||
                           collection == static_cast<std::uint8_t>(Collection::episodes);
        if (!scope || !known || (whole != 0 && stored != width) || stored > width) {
            return std::nullopt;
        }
        if (whole == 0) {
            for (const std::uint16_t place : places) {
                if (place >= width) {
                    return std::nullopt;
                }
            }
        }
        vector.values = values;
        vector.whole = whole != 0;
        vector.places = vector.whole ? std::span<const std::uint16_t>()
                                     : std::span<const std::uint16_t>(places);
        vector.width = width;
        table.put(Uuid(idBytes), vector, *scope, std::string(text), Date(updated),
                  static_cast<Collection>(collection));
    }
    if (!points.done()) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tovin
