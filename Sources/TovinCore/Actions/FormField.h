#pragma once

#include <string>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One form field seen on a page, as the gates and the browsing prompts see it.
struct FormField {
    std::string label;
    bool isFilled = false;
    bool isSecure = false;  // a password or other protected field

    friend bool operator==(const FormField&, const FormField&) = default;
};

template <>
struct Codec<FormField> {
    static void encode(Json& out, const FormField& value, const CodecOptions& options);
    static FormField decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
