#pragma once

#include <functional>
#include <string>

#include "TovinCore/Actions/ActionTarget.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One value of a form fill: the field and the text to put into it.
struct FieldValue {
    ActionTarget target;
    std::string text;

    friend bool operator==(const FieldValue&, const FieldValue&) = default;
    friend void hashInto(HashBuilder& h, const FieldValue& value) {
        h.add(value.target).add(value.text);
    }
};

template <>
struct Codec<FieldValue> {
    static void encode(Json& out, const FieldValue& value, const CodecOptions& options);
    static FieldValue decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::FieldValue> {
    std::size_t operator()(const tovin::FieldValue& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
