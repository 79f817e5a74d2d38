#pragma once

#include <functional>
#include <string>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One planned call of a connected app's tool: the payload of the `connector` computer action,
// carried out by the connector hub.
struct ConnectorCall {
    std::string connector;  // the connector's name
    std::string tool;       // the tool's name at its server, not the name offered to the model
    std::string arguments;  // the JSON text of the arguments object, kept as text
    bool readOnly = false;  // copied from the tool

    friend bool operator==(const ConnectorCall&, const ConnectorCall&) = default;
    friend void hashInto(HashBuilder& h, const ConnectorCall& call) {
        h.add(call.connector).add(call.tool).add(call.arguments).add(call.readOnly);
    }
};

template <>
struct Codec<ConnectorCall> {
    static void encode(Json& out, const ConnectorCall& value, const CodecOptions& options);
    static ConnectorCall decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::ConnectorCall> {
    std::size_t operator()(const tovin::ConnectorCall& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
