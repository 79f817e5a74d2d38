#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a page shows of a payment at one of its controls, or (without a reference) of its order as
// a whole: the gates take a press that pays for a buy, and the card names the amount and what is
// bought. Read by the computer from the page and its frames, never from a planner's words.
struct PagePayment {
    std::optional<std::string> ref = std::nullopt;  // the control; none: the page's order
    // Pressing it sends a form that holds payment-card fields, in the page or in one of its frames.
    bool cardFields = false;
    bool total = false;  // the amount is named a total to pay
    std::string amount;  // as the page writes it ("€ 19.90"); empty when none shows
    std::string item;    // what is bought, as the page names it; empty when it doesn't
    friend bool operator==(const PagePayment&, const PagePayment&) = default;
};

template <>
struct Codec<PagePayment> {
    static void encode(Json& out, const PagePayment& value, const CodecOptions& options);
    static PagePayment decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
