#pragma once

#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One tool offered to a tool-calling model.
struct ToolSpec {
    // What the model calls. A connected app's tools are named "<app>__<tool>"; tool fitting relies
    // on the two underscores to tell them from the agent's own tools.
    std::string name;
    std::string description;  // for the model
    std::string parameters;   // a JSON Schema object for the arguments, as JSON text

    friend bool operator==(const ToolSpec&, const ToolSpec&) = default;
};

template <>
struct Codec<ToolSpec> {
    static void encode(Json& out, const ToolSpec& value, const CodecOptions& options);
    static ToolSpec decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
