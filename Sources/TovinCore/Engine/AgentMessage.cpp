#include "TovinCore/Engine/AgentMessage.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {
constexpr std::array<std::string_view, 4> messageCases{"system", "user", "assistant", "tool"};
}

void Codec<AgentMessage>::encode(Json& out, const AgentMessage& value,
                                 const CodecOptions& options) {
    std::visit(
        [&](const auto& message) {
            using T = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<T, AgentMessage::System>) {
                UnionWriter u(out, "system", options);
                u.payload().required("_0", message.text);
            } else if constexpr (std::is_same_v<T, AgentMessage::User>) {
                UnionWriter u(out, "user", options);
                u.payload().required("_0", message.text);
            } else if constexpr (std::is_same_v<T, AgentMessage::Assistant>) {
                UnionWriter u(out, "assistant", options);
                u.payload().optional("text", message.text);
                u.payload().required("calls", message.calls);
                u.payload().optional("reasoning", message.reasoning);
            } else {
                UnionWriter u(out, "tool", options);
                u.payload().required("id", message.id);
                u.payload().required("content", message.content);
            }
        },
        value.value());
}

AgentMessage Codec<AgentMessage>::decode(const Json& in, const CodecOptions& options) {
    UnionReader u(in, messageCases, options);
    const ObjectReader p = u.payload();
    try {
        switch (u.caseIndex()) {
            case 0:
                return AgentMessage::system(p.required<std::string>("_0"));
            case 1:
                return AgentMessage::user(p.required<std::string>("_0"));
            case 2:
                return AgentMessage::assistant(p.optional<std::string>("text"),
                                               p.required<std::vector<ToolCall>>("calls"),
                                               p.optional<std::string>("reasoning"));
            default:
                return AgentMessage::tool(p.required<std::string>("id"),
                                          p.required<std::string>("content"));
        }
    } catch (const DecodingError& error) {
        throw error.within(u.caseName());
    }
}

}  // namespace tovin
