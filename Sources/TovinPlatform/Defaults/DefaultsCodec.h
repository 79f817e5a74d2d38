#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The typed JSON form of the user defaults on disk. JSON has no data type, so data is written as
// {"$data": "<base64>"}; a dictionary that itself has the single key "$data" or "$dict" is written
// as {"$dict": {...}} so that it cannot be mistaken for a marker. Every other value is plain JSON
// and keeps its type: integers are written without and reals with a decimal point.
namespace tovin::defaults_codec {

// The file's text for an object of values.
std::string encode(const nlohmann::json& values);

// The object of values in a file's text. Throws UserDefaultsError when the text is not JSON, not
// an object, holds a malformed marker or a number that is not finite.
nlohmann::json decode(std::string_view text);

// Equality that also tells integers from reals (JSON's own equality says 1 == 1.0), so that a
// change of type counts as a change.
bool sameValue(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace tovin::defaults_codec
