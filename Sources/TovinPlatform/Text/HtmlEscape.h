#pragma once

#include <string>
#include <string_view>

namespace tovin::text {

// `text` safe to stand between HTML tags or inside a quoted attribute: & < > " and ' as entities.
std::string htmlEscaped(std::string_view text);

}  // namespace tovin::text
