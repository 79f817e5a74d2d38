#include "TovinCore/Task/TaskResult.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

bool PlanItem::proven() const {
    // Spaces and tabs are trimmed, line breaks are not: a lone line break counts as evidence.
    return done && evidence && !text::trimWhitespace(*evidence).empty();
}

void Codec<TaskResult>::encode(Json& out, const TaskResult& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("kind", value.kind);
    w.required("title", value.title);
    w.optional("location", value.location);
}

TaskResult Codec<TaskResult>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return TaskResult{r.required<Uuid>("id"), r.required<TaskResult::Kind>("kind"),
                      r.required<std::string>("title"), r.optional<Url>("location")};
}

void Codec<PlanItem>::encode(Json& out, const PlanItem& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("step", value.step);
    w.required("done", value.done);
    w.optional("evidence", value.evidence);
}

PlanItem Codec<PlanItem>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return PlanItem{r.required<std::string>("step"), r.required<bool>("done"),
                    r.optional<std::string>("evidence")};
}

}  // namespace tovin
