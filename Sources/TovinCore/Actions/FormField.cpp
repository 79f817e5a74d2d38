#include "TovinCore/Actions/FormField.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<FormField>::encode(Json& out, const FormField& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("label", value.label);
    w.required("isFilled", value.isFilled);
    w.required("isSecure", value.isSecure);
    if (value.isMultiLine) {
        w.required("isMultiLine", true);
    }
    if (value.isFocused) {
        w.required("isFocused", true);
    }
    if (value.isCard) {
        w.required("isCard", true);
    }
    w.optional("ref", value.ref);
}

FormField Codec<FormField>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return FormField{
        .label = r.required<std::string>("label"),
        .isFilled = r.required<bool>("isFilled"),
        .isSecure = r.required<bool>("isSecure"),
        .isMultiLine = r.optional<bool>("isMultiLine", false),
        .isFocused = r.optional<bool>("isFocused", false),
        .isCard = r.optional<bool>("isCard", false),
        .ref = r.optional<std::string>("ref"),
    };
}

}  // namespace tovin
