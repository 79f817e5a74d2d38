#include "TovinCore/Task/TaskStep.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::string_view TaskStep::Decision::line() const {
    using Kind = Approval::Kind;
    switch (kind) {
        case Kind::send:
        case Kind::submitPersonalData:
            return approved ? "Approved \u00B7 sent" : "Declined \u00B7 not sent";
        case Kind::buy:
            return approved ? "Approved \u00B7 bought" : "Declined \u00B7 not bought";
        case Kind::delete_:
            return approved ? "Approved \u00B7 deleted" : "Declined \u00B7 not deleted";
        case Kind::post:
            return approved ? "Approved \u00B7 posted" : "Declined \u00B7 not posted";
        case Kind::internet:
        case Kind::useChrome:
        case Kind::change:
            return approved ? "Approved \u00B7 allowed" : "Declined \u00B7 not allowed";
    }
    return {};
}

std::optional<int> TaskStep::outputLines() const {
    if (icon != std::optional<std::string>("terminal") || !detail) {
        return std::nullopt;
    }
    int count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = detail->find('\n', start);
        const std::string piece = text::trimWhitespace(std::string_view(*detail).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty() && piece != "\u2026") {
            ++count;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

void Codec<TaskStep::Decision>::encode(Json& out, const TaskStep::Decision& value,
                                       const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("approved", value.approved);
    w.required("kind", value.kind);
    w.required("summary", value.summary);
    w.optional("destination", value.destination);
}

TaskStep::Decision Codec<TaskStep::Decision>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return TaskStep::Decision(r.required<bool>("approved"), r.required<Approval::Kind>("kind"),
                              r.required<std::string>("summary"),
                              r.optional<std::string>("destination"));
}

void Codec<TaskStep>::encode(Json& out, const TaskStep& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("text", value.text);
    w.required("status", value.status);
    w.required("date", value.date);
    w.required("sender", value.sender);
    w.optional("question", value.question);
    w.optional("icon", value.icon);
    w.optional("detail", value.detail);
    w.optional("decision", value.decision);
}

TaskStep Codec<TaskStep>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    TaskStep step;
    step.id = r.required<Uuid>("id");
    step.text = r.required<std::string>("text");
    step.status = r.required<TaskStep::Status>("status");
    step.date = r.required<Date>("date");
    // Steps written before the sender existed are the assistant's.
    step.sender = r.optional<TaskStep::Sender>("sender", TaskStep::Sender::assistant);
    step.question = r.optional<std::string>("question");
    step.icon = r.optional<std::string>("icon");
    step.detail = r.optional<std::string>("detail");
    step.decision = r.optional<TaskStep::Decision>("decision");
    return step;
}

}  // namespace tovin
