#include "TovinCore/Actions/ActionContext.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<ActionContext>::encode(Json& out, const ActionContext& value,
                                  const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.optional("url", value.url);
    w.required("formFields", value.formFields);
    w.required("inComposer", value.inComposer);
    if (!value.payments.empty()) {
        w.required("payments", value.payments);
    }
    if (!value.signInControls.empty()) {
        w.required("signInControls", value.signInControls);
    }
}

ActionContext Codec<ActionContext>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ActionContext{
        .url = r.optional<Url>("url"),
        .formFields = r.required<std::vector<FormField>>("formFields"),
        .inComposer = r.required<bool>("inComposer"),
        .payments = r.optional<std::vector<PagePayment>>("payments", {}),
        .pageTitle = std::nullopt,
        .signInControls = r.optional<std::vector<ActionTarget>>("signInControls", {}),
    };
}

}  // namespace tovin
