#pragma once

#include <cstdint>
#include <vector>

namespace tovin {

// Raw binary data (image bytes, decoded Base64, file contents) as opposed to text, which is always
// UTF-8 in a std::string.
using Bytes = std::vector<std::uint8_t>;

}  // namespace tovin
