#include "TovinCore/Engine/ToolSpec.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ToolSpec>::encode(Json& out, const ToolSpec& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("name", value.name);
    w.required("description", value.description);
    w.required("parameters", value.parameters);
}

ToolSpec Codec<ToolSpec>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ToolSpec{
        .name = r.required<std::string>("name"),
        .description = r.required<std::string>("description"),
        .parameters = r.required<std::string>("parameters"),
    };
}

}  // namespace tovin
