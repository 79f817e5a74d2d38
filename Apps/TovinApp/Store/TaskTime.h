#pragma once

#include <string>
#include <string_view>

namespace tovin {

// How long a task worked, for the line "Worked for …": whole seconds (at least one), in hours and
// minutes from an hour on, else in minutes and seconds, with narrow unit names and units of value
// zero left out ("1m 5s", "2m", "1h 30m" in en_US).
//
// Threads: any.
namespace TaskTime {

// `localeName` is an ICU locale name ("en_US"); empty: the person's formatting locale.
std::string text(double seconds, std::string_view localeName = {});

// A number in the locale with exactly `fractionDigits` decimals and the locale's grouping,
// rounded half up ("7.5", "1,204").
std::string number(double value, int fractionDigits, std::string_view localeName = {});

}  // namespace TaskTime

}  // namespace tovin
