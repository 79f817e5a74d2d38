#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a page shows of a payment at one of its controls (for a field: at the press that Return in
// it makes), or (without a reference) of its order as a whole: the gates take a press that pays
// for a buy, and the card names the amount, what is bought and where the card's details go. Read
// by the computer from the page and its frames, never from a planner's words.
struct PagePayment {
    std::optional<std::string> ref = std::nullopt;  // the control; none: the page's order
    // Pressing it sends a form that holds payment-card fields, in the page or in one of its
    // frames; for the page's order: the page holds card fields anywhere.
    bool cardFields = false;
    bool total = false;    // the amount is named a total to pay
    std::string amount;    // as the page writes it ("€ 19.90"); empty when none shows
    std::string item;      // what is bought, as the page names it; empty when it doesn't
    bool primary = false;  // the press is its form's submit, or the page marks it its main button
    // For a field: the name of the press that Return in it makes (its form's submit); else empty.
    std::string press = {};
    // The origin of another site whose frame the card's details are typed into and sent to
    // ("https://pay.example"); empty when they stay with the page's own site.
    std::string receiver = {};
    // For the page's order: the line that names a saved way to pay ("Visa ending 1111"), and the
    // page's first heading; empty when it shows none.
    std::string savedMethod = {};
    std::string heading = {};
    // The press sends a form that holds nothing of a payment (no card fields, frames, saved way
    // to pay, total or amount): a step such as an address form's "Next" on a page that pays.
    bool apart = false;
    friend bool operator==(const PagePayment&, const PagePayment&) = default;
};

template <>
struct Codec<PagePayment> {
    static void encode(Json& out, const PagePayment& value, const CodecOptions& options);
    static PagePayment decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
