#include "TovinCore/Engine/AgentReply.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

AgentReply AgentReply::with(std::optional<std::string> thinking,
                            std::optional<std::string> details) const {
    AgentReply copy = *this;
    copy.thinking = std::move(thinking);
    copy.reasoningDetails = std::move(details);
    return copy;
}

void Codec<AgentReply>::encode(Json& out, const AgentReply& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.optional("text", value.text);
    w.required("calls", value.calls);
    w.required("webSearches", value.webSearches);
    w.required("pagesRead", value.pagesRead);
    w.required("cutOff", value.cutOff);
    w.optional("thinking", value.thinking);
    w.optional("reasoningDetails", value.reasoningDetails);
    w.optional("usage", value.usage);
}

AgentReply Codec<AgentReply>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    AgentReply reply(r.optional<std::string>("text"), r.required<std::vector<ToolCall>>("calls"),
                     r.required<std::int64_t>("webSearches"), r.required<std::int64_t>("pagesRead"),
                     r.required<bool>("cutOff"));
    reply.thinking = r.optional<std::string>("thinking");
    reply.reasoningDetails = r.optional<std::string>("reasoningDetails");
    reply.usage = r.optional<ReplyUsage>("usage");
    return reply;
}

}  // namespace tovin
