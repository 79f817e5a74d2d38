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
    if (value.primary) {
        w.required("primary", value.primary);
    }
    if (value.apart) {
        w.required("apart", value.apart);
    }
    for (const auto& [key, text] :
         {std::pair{"press", &value.press}, std::pair{"receiver", &value.receiver},
          std::pair{"savedMethod", &value.savedMethod}, std::pair{"heading", &value.heading}}) {
        if (!text->empty()) {
            w.required(key, *text);
        }
    }
}

PagePayment Codec<PagePayment>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return PagePayment{
        .ref = r.optional<std::string>("ref"),
        .cardFields = r.optional<bool>("cardFields", false),
        .total = r.optional<bool>("total", false),
        .amount = r.optional<std::string>("amount", std::string()),
        .item = r.optional<std::string>("item", std::string()),
        .primary = r.optional<bool>("primary", false),
        .press = r.optional<std::string>("press", std::string()),
        .receiver = r.optional<std::string>("receiver", std::string()),
        .savedMethod = r.optional<std::string>("savedMethod", std::string()),
        .heading = r.optional<std::string>("heading", std::string()),
        .apart = r.optional<bool>("apart", false),
    };
}

}  // namespace tovin
