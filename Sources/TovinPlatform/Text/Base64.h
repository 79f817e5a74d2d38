#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Bytes.h"

// Base64 with the standard alphabet and "=" padding (RFC 4648 section 4), as Foundation's
// Data(base64Encoded:) reads it by default. Safe to call from any thread.
namespace tovin::text {

std::string base64Encode(const Bytes& bytes);
std::string base64Encode(std::string_view bytes);

// The bytes `text` encodes, or nothing when it is not strict Base64: a length that is not a
// multiple of 4, a character outside the alphabet (white space and line breaks included), or
// padding that is missing, misplaced or longer than two characters. As in most decoders, unused
// low bits of the last character are not checked. "" decodes to no bytes.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace tovin::text
