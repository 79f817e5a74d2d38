#include "TovinCore/Settings/MemorySettings.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<MemorySettings>::encode(Json& out, const MemorySettings& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("enabled", value.enabled);
    w.required("place", value.place);
    w.required("server", value.server);
}

MemorySettings Codec<MemorySettings>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    MemorySettings value;
    value.enabled = r.optional<bool>("enabled", true);
    value.place = r.optional<MemorySettings::Place>("place", MemorySettings::Place::thisComputer);
    value.server = r.optional<std::string>("server", "");
    return value;
}

}  // namespace tovin
