#pragma once

#include <array>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Whether the assistant remembers facts and past tasks, and where the memories are kept.
struct MemorySettings {
    enum class Place { thisComputer, qdrant };  // on this computer, or in a Qdrant server

    bool enabled = true;
    Place place = Place::thisComputer;
    std::string server;  // the Qdrant server's address, used when place is qdrant

    friend bool operator==(const MemorySettings&, const MemorySettings&) = default;
};

template <>
struct EnumCases<MemorySettings::Place> {
    static constexpr std::array<std::string_view, 2> names{"mac", "qdrant"};
};

// Missing or null keys read as their defaults (true, this computer, "").
template <>
struct Codec<MemorySettings> {
    static void encode(Json& out, const MemorySettings& value, const CodecOptions& options);
    static MemorySettings decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
