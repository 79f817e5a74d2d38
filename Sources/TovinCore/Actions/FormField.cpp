#include "TovinCore/Actions/FormField.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<FormField>::encode(Json& out, const FormField& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("label", value.label);
    w.required("isFilled", value.isFilled);
    w.required("isSecure", value.isSecure);
}

FormField Codec<FormField>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return FormField{
        .label = r.required<std::string>("label"),
        .isFilled = r.required<bool>("isFilled"),
        .isSecure = r.required<bool>("isSecure"),
    };
}

}  // namespace tovin
