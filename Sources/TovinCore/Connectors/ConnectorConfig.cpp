#include "TovinCore/Connectors/ConnectorConfig.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ConnectorConfig>::encode(Json& out, const ConnectorConfig& value,
                                    const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("name", value.name);
    w.required("command", value.command);
    w.required("arguments", value.arguments);
    w.required("secrets", value.secrets);
    w.optional("url", value.url);
    w.optional("builtIn", value.builtIn);
    w.optional("signIn", value.signIn);
}

ConnectorConfig Codec<ConnectorConfig>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ConnectorConfig{
        .name = r.required<std::string>("name"),
        .command = r.optional<std::string>("command", ""),
        .arguments = r.optional<std::vector<std::string>>("arguments", {}),
        .secrets = r.optional<std::vector<std::string>>("secrets", {}),
        .url = r.optional<std::string>("url"),
        .builtIn = r.optional<std::string>("builtIn"),
        .signIn = r.optional<bool>("signIn"),
    };
}

}  // namespace tovin
