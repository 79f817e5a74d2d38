#pragma once

#include <optional>
#include <string_view>

namespace tovin::text {

// The character an HTML named character reference stands for: "ouml" (as in "&ouml;") gives
// U+00F6. Names are case-sensitive ("Ouml" is U+00D6); only the names of one character, and only
// as written with their closing semicolon, are known. Safe to call from any thread.
std::optional<char32_t> htmlNamedCharacter(std::string_view name);

}  // namespace tovin::text
