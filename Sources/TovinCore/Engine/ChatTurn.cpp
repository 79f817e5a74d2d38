#include "TovinCore/Engine/ChatTurn.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ChatTurn>::encode(Json& out, const ChatTurn& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("role", value.role);
    w.required("content", value.content);
}

ChatTurn Codec<ChatTurn>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ChatTurn{
        .role = r.required<ChatTurn::Role>("role"),
        .content = r.required<std::string>("content"),
    };
}

}  // namespace tovin
