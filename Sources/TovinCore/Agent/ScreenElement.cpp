#include "TovinCore/Agent/ScreenElement.h"

#include <algorithm>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

bool ScreenElement::isResultRole(std::string_view role) {
    return std::find(resultRoles.begin(), resultRoles.end(), role) != resultRoles.end();
}

std::string ScreenElement::oneLine(std::string_view text) {
    const std::string masked = TaskSecrets::redact(text);
    std::string joined;
    joined.reserve(masked.size());
    for (char c : masked) {
        if (c == '\n') {
            joined += " | ";
        } else {
            joined += c;
        }
    }
    return joined;
}

void Codec<ScreenElement>::encode(Json& out, const ScreenElement& value,
                                  const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("role", value.role);
    w.required("label", value.label);
    w.required("x", value.x);
    w.required("y", value.y);
    w.required("isNew", value.isNew);
    w.optional("ref", value.ref);
    if (!value.detail.empty()) {
        w.required("detail", value.detail);
    }
    if (!value.holds.empty()) {
        w.required("holds", value.holds);
    }
}

ScreenElement Codec<ScreenElement>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    ScreenElement element(r.required<std::string>("role"), r.required<std::string>("label"),
                          r.required<double>("x"), r.required<double>("y"),
                          r.optional<std::string>("ref"));
    element.isNew = r.required<bool>("isNew");
    element.detail = r.optional<std::string>("detail").value_or("");
    element.holds =
        r.optional<std::vector<std::string>>("holds").value_or(std::vector<std::string>{});
    return element;
}

}  // namespace tovin
