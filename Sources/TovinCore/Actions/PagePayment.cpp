#include "TovinCore/Actions/PagePayment.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<PagePayment>::encode(Json& out, const PagePayment& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.optional("ref", value.ref);
    w.required("cardFields", value.cardFields);
    w.required("total", value.total);
    w.required("amount", value.amount);
    w.required("item", value.item);
}

PagePayment Codec<PagePayment>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return PagePayment{
        .ref = r.optional<std::string>("ref"),
        .cardFields = r.optional<bool>("cardFields", false),
        .total = r.optional<bool>("total", false),
        .amount = r.optional<std::string>("amount", std::string()),
        .item = r.optional<std::string>("item", std::string()),
    };
}

}  // namespace tovin
