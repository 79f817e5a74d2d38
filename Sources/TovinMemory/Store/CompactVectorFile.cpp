#include "TovinMemory/Store/CompactVectorFile.h"

#include <fcntl.h>
#include <sys/mman.h>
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

// Eight lanes of xor-multiply over 8-byte words, so that a file of a hundred megabytes is
// checked at the speed memory is read; any changed byte changes it.
std::uint64_t compactChecksum(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t prime = 0x9E3779B97F4A7C15ull;
    std::uint64_t lanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64) {
        std::uint64_t words[8];
        std::memcpy(words, data + at, 64);
        for (int lane = 0; lane < 8; ++lane) {
            lanes[lane] = (lanes[lane] ^ words[lane]) * prime;
        }
    }
    std::uint64_t sum = size;
    for (; at < size; ++at) {
        sum = (sum ^ data[at]) * prime;
    }
    for (const std::uint64_t lane : lanes) {
        sum = (sum ^ lane ^ (lane >> 29)) * prime;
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
    void align(std::size_t to) { bytes.resize((bytes.size() + to - 1) / to * to, 0); }
};

// Reads what a writer put, failing at the first value that runs past the end.
class CompactReader {
  public:
    CompactReader(const std::uint8_t* data, std::size_t size)
        : start_(data), at_(data), end_(data + size) {}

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
    // `count` values of T where they lie (aligned for T by the writer).
    template <class T>
    bool get(std::size_t count, std::span<const T>& values) {
        if (static_cast<std::size_t>(end_ - at_) / sizeof(T) < count) {
            return false;
        }
        values = std::span<const T>(reinterpret_cast<const T*>(at_), count);
        at_ += count * sizeof(T);
        return true;
    }
    bool align(std::size_t to) {
        const std::size_t offset = static_cast<std::size_t>(at_ - start_);
        const std::size_t skip = (to - offset % to) % to;
        if (static_cast<std::size_t>(end_ - at_) < skip) {
            return false;
        }
        at_ += skip;
        return true;
    }
    const std::uint8_t* at() const { return at_; }
    bool done() const { return at_ == end_; }

  private:
    const std::uint8_t* start_;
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
        points.align(alignof(float));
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
    file.align(8);
    file.bytes.insert(file.bytes.end(), points.bytes.begin(), points.bytes.end());
    return std::move(file.bytes);
}

void CompactVectorFile::write(const std::filesystem::path& file, const PointTable& table,
                              const std::string& stamp) {
    const std::vector<std::uint8_t> bytes = encode(table, stamp);
    files::writeAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
}

std::optional<CompactVectorFile::Points> CompactVectorFile::open(const std::filesystem::path& file,
                                                                 const std::string& stamp) {
    // Mapped, not copied: the pages the system already holds are read where they are.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) < compactMagic.size() ||
        static_cast<std::uintmax_t>(status.st_size) > compactMostBytes) {
        ::close(fd);
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    ::madvise(mapped, length, MADV_SEQUENTIAL);
    Points points;
    points.mapping_ = std::shared_ptr<const std::uint8_t>(
        static_cast<const std::uint8_t*>(mapped),
        [length](const std::uint8_t* at) { ::munmap(const_cast<std::uint8_t*>(at), length); });
    const std::uint8_t* data = points.mapping_.get();
    if (std::memcmp(data, compactMagic.data(), compactMagic.size()) != 0) {
        return std::nullopt;
    }
    CompactReader header(data, length);
    std::array<char, 8> magic{};
    std::uint32_t version = 0;
    std::string_view written;
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    if (!header.get(magic) || !header.get(version) || version != compactVersion ||
        !header.get(written) || written != stamp || !header.get(count) || !header.get(size) ||
        !header.get(checksum) || !header.align(8)) {
        return std::nullopt;
    }
    const std::size_t offset = static_cast<std::size_t>(header.at() - data);
    // A file changed while mapped is the same as one changed before: the checksum is of what is
    // read here, and nothing read later is trusted beyond its bounds.
    if (length - offset != size || compactChecksum(data + offset, size) != checksum) {
        return std::nullopt;
    }
    points.points_ = data + offset;
    points.size_ = size;
    points.count_ = count;
    return points;
}

bool CompactVectorFile::Points::forEach(const Each& each, const std::stop_token& stop) const {
    CompactReader points(points_, size_);
    std::array<std::uint8_t, 16> idBytes{};
    // Most points share a scope: its key is parsed again only when it changes.
    std::string lastKey;
    std::optional<MemoryScope> scope;
    for (std::uint64_t i = 0; i < count_; ++i) {
        if ((i & 1023) == 0 && stop.stop_requested()) {
            return false;
        }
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
            !points.get(stored) || !points.get(vector.squares) || !points.align(alignof(float)) ||
            !points.get(stored, vector.values) ||
            (whole == 0 && !points.get(stored, vector.places))) {
            return false;
        }
        if (!scope || scopeKey != lastKey) {
            scope = MemoryScope::fromKey(scopeKey);
            lastKey = scopeKey;
        }
        const bool known = collection == static_cast<std::uint8_t>(Collection::memories) ||
                           collection == static_cast<std::uint8_t>(Collection::episodes);
        if (!scope || !known || (whole != 0 && stored != width) || stored > width) {
            return false;
        }
        for (const std::uint16_t place : vector.places) {
            if (place >= width) {
                return false;
            }
        }
        vector.whole = whole != 0;
        vector.width = width;
        each(static_cast<Collection>(collection), Uuid(idBytes), vector, *scope, text,
             Date(updated));
    }
    return points.done();
}

std::optional<PointTable> CompactVectorFile::read(const std::filesystem::path& file,
                                                  const std::string& stamp) {
    const std::optional<Points> points = open(file, stamp);
    if (!points) {
        return std::nullopt;
    }
    PointTable table;
    const bool whole = points->forEach(
        [&](Collection collection, const Uuid& id, const PointTable::Compact& vector,
            const MemoryScope& scope, std::string_view text, Date updated) {
            table.put(id, vector, scope, std::string(text), updated, collection);
        });
    if (!whole) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tovin
