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

// `value` as the locale writes numbers, its own digits and marks included ("1.5" in en_US, "1,5"
// in de_DE, "١٫٥" in ar_EG), with at most `maxFractionDigits` decimals (rounded half to even)
// and no trailing zeros; the person's locale when no name is given.
std::string formatNumber(double value, int maxFractionDigits, std::string_view localeName);
std::string formatNumber(double value, int maxFractionDigits);

// `fraction` as the locale writes a percentage with no decimals ("42%" in en_US, "42 %" in
// de_DE, "%42" in tr_TR for 0.423), rounded as the locale's percent format rounds; the person's
// locale when no name is given.
std::string formatPercent(double fraction, std::string_view localeName);
std::string formatPercent(double fraction);

}  // namespace tovin::text
