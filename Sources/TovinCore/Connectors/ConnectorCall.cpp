#include "TovinCore/Connectors/ConnectorCall.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ConnectorCall>::encode(Json& out, const ConnectorCall& value,
                                  const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("connector", value.connector);
    w.required("tool", value.tool);
    // Stays a JSON text inside a string, so a call reads back byte for byte as the model wrote it.
    w.required("arguments", value.arguments);
    w.required("readOnly", value.readOnly);
}

ConnectorCall Codec<ConnectorCall>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ConnectorCall{
        .connector = r.required<std::string>("connector"),
        .tool = r.required<std::string>("tool"),
        .arguments = r.required<std::string>("arguments"),
        .readOnly = r.required<bool>("readOnly"),
    };
}

}  // namespace tovin
