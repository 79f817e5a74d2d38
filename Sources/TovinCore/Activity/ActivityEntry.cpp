#include "TovinCore/Activity/ActivityEntry.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ActivityEntry>::encode(Json& out, const ActivityEntry& value,
                                  const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("date", value.date);
    w.required("actor", value.actor);
    w.required("tool", value.tool);
    w.optional("target", value.target);
    w.required("outcome", value.outcome);
    w.optional("host", value.host);
}

ActivityEntry Codec<ActivityEntry>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ActivityEntry{
        .date = r.required<Date>("date"),
        .actor = r.required<ActivityEntry::Actor>("actor"),
        .tool = r.required<std::string>("tool"),
        .target = r.optional<std::string>("target"),
        .outcome = r.required<std::string>("outcome"),
        .host = r.optional<std::string>("host"),
    };
}

}  // namespace tovin
