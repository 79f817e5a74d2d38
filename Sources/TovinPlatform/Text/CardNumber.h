#pragma once

#include <string_view>

namespace tovin::text {

// Whether `text` is a payment card's number as people type it: 13 to 19 digits, in groups split by
// blanks or dashes (a line break after it too), that pass the Luhn check. What is never kept,
// listed or sent unasked, wherever a card number may turn up. Any thread.
bool isCardNumber(std::string_view text);

}  // namespace tovin::text
