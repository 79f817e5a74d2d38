#include "TovinCore/Routines/Routine.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<Routine>::encode(Json& out, const Routine& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id());
    w.required("request", value.request);
    w.required("schedule", value.schedule);
    w.required("nextRun", value.nextRun);
    w.optional("anchor", value.anchor);
}

Routine Codec<Routine>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    Routine routine(r.required<Uuid>("id"), r.required<std::string>("request"),
                    r.required<Schedule>("schedule"), r.required<Date>("nextRun"));
    routine.anchor = r.optional<Date>("anchor");
    return routine;
}

}  // namespace tovin
