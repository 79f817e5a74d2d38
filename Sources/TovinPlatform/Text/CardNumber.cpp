#include "TovinPlatform/Text/CardNumber.h"

#include <string>

namespace tovin::text {

bool isCardNumber(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c != ' ' && c != '-' && c != '\n' && c != '\r') {
            return false;
        }
    }
    if (digits.size() < 13 || digits.size() > 19) {
        return false;
    }
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int digit = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 1) {
            digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        }
        sum += digit;
    }
    return sum % 10 == 0;
}

}  // namespace tovin::text
