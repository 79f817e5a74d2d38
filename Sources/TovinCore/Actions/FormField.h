#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One form field seen on a page, as the gates and the browsing prompts see it.
struct FormField {
    std::string label;
    bool isFilled = false;
    bool isSecure = false;  // a password or other protected field
    // A text area or an editable block, where a typed line break is a new line, not Return.
    bool isMultiLine = false;
    bool isFocused = false;  // holds the keyboard focus
    bool isCard = false;     // a payment card's field (its number, expiry, security code…)
    // The element's reference in the snapshot it was seen in, when the page reading gives one.
    std::optional<std::string> ref = std::nullopt;

    friend bool operator==(const FormField&, const FormField&) = default;
};

template <>
struct Codec<FormField> {
    static void encode(Json& out, const FormField& value, const CodecOptions& options);
    static FormField decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
