#include "TovinCore/Task/Approval.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::optional<std::string> Approval::destination() const {
    for (const auto& line : details) {
        const std::string trimmed = text::trimWhitespace(line);
        if (text::hasPrefixCaseInsensitive(trimmed, "to:")) {
            std::string rest = text::trimWhitespace(trimmed.substr(3));
            if (!rest.empty()) {
                return rest;
            }
        }
    }
    return std::nullopt;
}

std::string_view Approval::settingsLabel(Kind kind) {
    switch (kind) {
        case Kind::send:
            return "Sending email or messages";
        case Kind::buy:
            return "Buying anything";
        case Kind::delete_:
            return "Deleting anything";
        case Kind::post:
            return "Posting anywhere";
        case Kind::submitPersonalData:
            return "Submitting your personal details";
        case Kind::internet:
            return "Letting a command use the internet";
        case Kind::useChrome:
            return "Using a new site in your Chrome";
        case Kind::change:
            return "Changing files in a project";
    }
    return {};
}

bool Approval::allowsAlways(Kind kind) {
    return kind == Kind::internet || kind == Kind::useChrome;
}

void Codec<Approval>::encode(Json& out, const Approval& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("kind", value.kind);
    w.required("summary", value.summary);
    w.required("details", value.details);
}

Approval Codec<Approval>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return Approval{
        .id = r.required<Uuid>("id"),
        .kind = r.required<Approval::Kind>("kind"),
        .summary = r.required<std::string>("summary"),
        .details = r.required<std::vector<std::string>>("details"),
    };
}

}  // namespace tovin
