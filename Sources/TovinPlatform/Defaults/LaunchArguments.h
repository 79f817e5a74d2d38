#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tovin {

// The argument domain of the user defaults: every `-key value` pair on the command line, as a
// JSON object from key to value, to hand to a UserDefaults implementation at start-up.
//
// A key is an argument that starts with a single "-" followed by at least one character and is
// not itself a number ("-5", "-0.5" are values, not keys); its value is the next argument,
// whatever it looks like. Arguments that are neither a key nor its value (the program name, "--x",
// a trailing key with no value) are skipped. When a key is given twice, the last value wins.
//
// A value is read, in this order, as:
//   - JSON, when the whole argument is a JSON value: true, 12, 0.5, ["a"], {"a": 1}, "quoted";
//     except null and numbers too large to be finite, which stay text;
//   - a property-list style list of texts, "(de, fr)" or ("de-CH", "it"), as an array of strings;
//   - otherwise the argument's text as it is.
nlohmann::json parseLaunchArguments(int argc, const char* const* argv);

}  // namespace tovin
