#include "TovinCore/Engine/ToolCall.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ToolCall>::encode(Json& out, const ToolCall& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("name", value.name);
    w.required("arguments", value.arguments);
}

ToolCall Codec<ToolCall>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ToolCall{
        .id = r.required<std::string>("id"),
        .name = r.required<std::string>("name"),
        .arguments = r.required<std::string>("arguments"),
    };
}

}  // namespace tovin
