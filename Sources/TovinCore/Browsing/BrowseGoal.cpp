#include "TovinCore/Browsing/BrowseGoal.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<BrowseGoal>::encode(Json& out, const BrowseGoal& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("goal", value.goal);
    w.optional("start", value.start);
}

BrowseGoal Codec<BrowseGoal>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return BrowseGoal{
        .goal = r.required<std::string>("goal"),
        .start = r.optional<Url>("start"),
    };
}

}  // namespace tovin
