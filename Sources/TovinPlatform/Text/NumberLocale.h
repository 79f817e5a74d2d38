#pragma once

#include <string>
#include <string_view>

namespace tovin::text {

// The person's formatting locale as ICU names it ("de_DE"), from LC_ALL, LC_NUMERIC or LANG in
// that order ("C" and "POSIX" mean English); read once per process.
const std::string& numberLocaleName();

// The decimal mark of a locale ("." for en_US, "," for de_DE); the person's when no name is given.
std::string decimalSeparator(std::string_view localeName);
const std::string& currentDecimalSeparator();

}  // namespace tovin::text
