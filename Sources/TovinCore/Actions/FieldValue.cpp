#include "TovinCore/Actions/FieldValue.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<FieldValue>::encode(Json& out, const FieldValue& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("target", value.target);
    w.required("text", value.text);
}

FieldValue Codec<FieldValue>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return FieldValue{
        .target = r.required<ActionTarget>("target"),
        .text = r.required<std::string>("text"),
    };
}

}  // namespace tovin
