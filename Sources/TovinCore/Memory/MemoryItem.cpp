#include "TovinCore/Memory/MemoryItem.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

bool MemoryItem::isConversation() const {
    // The first is the heading under which a follow-up carries its earlier turns; the second
    // joins a finished task's request and its summary in the memory service's task records.
    return text.find("Earlier in this conversation") != std::string::npos ||
           text.find(" \u2192 ") != std::string::npos;
}

void Codec<MemoryItem>::encode(Json& out, const MemoryItem& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("text", value.text);
    w.required("source", value.source);
    w.required("updated", value.updated);
}

MemoryItem Codec<MemoryItem>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return MemoryItem{r.required<Uuid>("id"), r.required<std::string>("text"),
                      r.required<MemoryItem::Source>("source"), r.required<Date>("updated")};
}

}  // namespace tovin
