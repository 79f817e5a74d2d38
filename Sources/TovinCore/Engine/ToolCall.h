#pragma once

#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One call of a tool by the model.
struct ToolCall {
    std::string id;  // given by the model's service; the answering tool message repeats it
    std::string name;
    // The arguments exactly as the model wrote them. Meant to be a JSON object but kept as the
    // text that came, so a malformed call can still be shown, answered and repaired.
    std::string arguments;

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

template <>
struct Codec<ToolCall> {
    static void encode(Json& out, const ToolCall& value, const CodecOptions& options);
    static ToolCall decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
