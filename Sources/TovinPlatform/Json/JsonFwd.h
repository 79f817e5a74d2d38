#pragma once

// What a record's header needs to declare its JSON form without pulling in the JSON library:
//
//   template <> struct Codec<TaskStep> {
//       static void encode(Json& out, const TaskStep& value, const CodecOptions& options);
//       static TaskStep decode(const Json& in, const CodecOptions& options);
//   };
//
//   template <> struct EnumCases<TaskState> {
//       static constexpr std::array<std::string_view, 6> names{"needsYou", "running", ...};
//   };
//
// The definitions go in the record's .cpp, which includes "TovinPlatform/Json/Codec.h".

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

enum class DateForm {
    secondsSinceReference,  // a JSON number: seconds since 2001-01-01T00:00:00Z
    iso8601,                // a JSON string: "2024-05-06T07:08:09Z"
};

struct CodecOptions {
    DateForm dates = DateForm::secondsSinceReference;
};

// The JSON form of T. Specialised per record; the built-in kinds (text, numbers, truth values,
// identifiers, dates, URLs, bytes, lists, text-keyed maps, named enumerations) live in Codec.h.
template <class T>
struct Codec;

// The case names of an enumeration without payloads, in the order of its cases; the enumeration's
// underlying values must be 0, 1, 2… in that same order.
template <class E>
struct EnumCases;

// Reading failed. The message follows the JSON coder's own kinds; `path` says where
// ("steps[2].date"), empty at the top.
class DecodingError : public Error {
  public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string message, std::string path = {});

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }
    // Returns a copy whose path has `component` in front ("date" + "[2]" → "[2].date").
    DecodingError within(std::string_view component) const;

  private:
    Kind kind_;
    std::string message_;
    std::string path_;
};

// Writing failed: only a real number that JSON cannot hold (not a number, infinite).
class EncodingError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin
