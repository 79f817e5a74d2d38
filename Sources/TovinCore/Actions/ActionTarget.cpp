#include "TovinCore/Actions/ActionTarget.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ActionTarget>::encode(Json& out, const ActionTarget& value,
                                 const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.optional("role", value.role);
    w.optional("label", value.label);
    w.optional("x", value.x);
    w.optional("y", value.y);
    w.optional("ref", value.ref);
}

ActionTarget Codec<ActionTarget>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ActionTarget{
        .role = r.optional<std::string>("role"),
        .label = r.optional<std::string>("label"),
        .x = r.optional<double>("x"),
        .y = r.optional<double>("y"),
        .ref = r.optional<std::string>("ref"),
    };
}

}  // namespace tovin
