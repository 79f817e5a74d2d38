#pragma once

// The shared JSON codec: every stored record is read and written through these helpers, so the
// record rules hold everywhere:
//  - a record is an object keyed by field names; key order carries no meaning; unknown keys are
//    ignored;
//  - a field that always has a value is always written and must be present, non-null and of its
//    type on reading; an optional field is written only when it holds a value, and reads a missing
//    key and null alike as absent;
//  - strict types: a string where a number is due fails, a number with a fraction where a whole
//    number is due fails, a whole number reads where a real is due, a real that JSON cannot hold
//    fails on writing; a real without a fraction (within ±2^53) is written as a whole number
//    ("dy":600, not 600.0);
//  - identifiers are written upper case and read in either case; dates are seconds since
//    2001-01-01 or ISO-8601 text, by the options; URLs are their absolute text; bytes are base64;
//  - enumerations without payloads are their case names; tagged unions are an object with exactly
//    one case key whose value holds the payload by label ("_0", "_1" for unlabelled values).
//
// Reading is all or nothing: a failure anywhere throws DecodingError with the path to it, and
// nothing else: whatever the JSON library throws while parsing or reading becomes a DecodingError.
//
// Key order: a Json value keeps its keys sorted, and so is it written. Where a format fixes the
// order of a record's keys, write it in field order instead (encodeOrderedJson, or JsonStyle's
// `fieldOrder`): each object written by an ObjectWriter keeps its keys in the order the encoder
// wrote them; other keys (maps, raw JSON values) follow sorted.
//
// Everything here is stateless and may be used from any thread.

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// ---- Failures ----------------------------------------------------------------------------------

namespace codec {

// The name of a JSON value's type as the failure messages say it ("a string", "null").
std::string describe(const Json& value);
[[noreturn]] void typeMismatch(std::string_view expected, const Json& found);
[[noreturn]] void dataCorrupted(std::string message);

inline constexpr std::string_view invalidNumberOfKeys =
    "Invalid number of keys found, expected one.";

}  // namespace codec

// ---- Top-level helpers -------------------------------------------------------------------------

struct JsonStyle {
    bool pretty = false;         // two-space indentation
    bool escapeSlashes = false;  // "/" written as "\/"
    // Records' keys in the order their encoders write them (encodeJsonText only; a Json value
    // has no order but its sorted one).
    bool fieldOrder = false;
};

// Arrays and objects nested in one another at most this deep in JSON read from text. Writing,
// copying and comparing a JSON value recurse once per level, so text from outside the process
// (a model's reply, a stream, an MCP message, a bridge line, a stored file, a page script's
// result) must never make a deeper one: every reader of such text parses it here.
inline constexpr int kJsonNestingLimit = 512;

// Parses JSON text, all or nothing, in time and memory in proportion to its length and with
// nothing on the thread's stack that grows with it. Throws DecodingError (dataCorrupted, its
// message beginning "The given data was not valid JSON") for a syntax error, a NUL byte anywhere
// (the library would stop reading there), nesting deeper than kJsonNestingLimit and a number
// beyond what a real holds ("1e400").
Json parseJson(std::string_view text);
// The same reading, with nothing where parseJson throws.
std::optional<Json> tryParseJson(std::string_view text);
std::optional<OrderedJson> tryParseOrderedJson(std::string_view text);
// Writes JSON text: a Json value with its keys sorted, an OrderedJson value in its own order.
// Invalid UTF-8 in strings is replaced, never thrown; a non-finite number throws EncodingError; a
// real without a fraction within ±2^53 is written as a whole number.
std::string dumpJson(const Json& value, const JsonStyle& style = {});
std::string dumpJson(const OrderedJson& value, const JsonStyle& style = {});

namespace codec {

class FieldOrder;

// Encoding in field order: while one lives on a thread, every ObjectWriter on that thread notes
// the order in which it writes its object's keys, and `ordered` turns a value encoded meanwhile
// into an OrderedJson with its keys in that order. Scopes nest; one thread each.
class FieldOrderScope {
  public:
    FieldOrderScope();
    ~FieldOrderScope();
    FieldOrderScope(const FieldOrderScope&) = delete;
    FieldOrderScope& operator=(const FieldOrderScope&) = delete;

    OrderedJson ordered(const Json& value) const;

  private:
    std::unique_ptr<FieldOrder> order_;
    FieldOrder* previous_;
};

// Whether every real inside `value` is finite, so that JSON can hold it.
bool allNumbersFinite(const Json& value);

// The library's own failures while reading, as our DecodingError.
[[noreturn]] void rethrowAsDecodingError(const std::exception& error);

// For a reader that must still answer a message nested too deep (a reply matched to its request
// by id): the value with every array and object nested deeper than kJsonNestingLimit left out,
// and `tooDeep` set when any was. Nothing, and `tooDeep` false, where parseJson fails otherwise.
std::optional<Json> parseJsonShallow(std::string_view text, bool& tooDeep);

// How the reading above takes long strings. The library's reader holds each string it reads twice
// beside the value (the raw token and its unescaped text), so a string literal of `longString`
// bytes or more is read apart: the reader skips its text, and it is unescaped and checked by the
// library `piece` bytes at a time, cut only between characters and outside escapes, with the same
// result and the same refusals. A 10 MB reply then costs its value, not three times it.
struct LongStrings {
    std::size_t longString = 64 * 1024;  // 0 reads every string with the library's reader
    std::size_t piece = 64 * 1024;
};
// tryParseJson with other bounds for long strings, for tests.
std::optional<Json> tryParseJson(std::string_view text, const LongStrings& reading);

}  // namespace codec

template <class T>
Json encodeJson(const T& value, const CodecOptions& options = {}) {
    Json out;
    Codec<T>::encode(out, value, options);
    return out;
}

// The same value with each record's keys in the order its encoder writes them.
template <class T>
OrderedJson encodeOrderedJson(const T& value, const CodecOptions& options = {}) {
    codec::FieldOrderScope scope;
    Json out;
    Codec<T>::encode(out, value, options);
    return scope.ordered(out);
}

template <class T>
T decodeJson(const Json& in, const CodecOptions& options = {}) {
    try {
        return Codec<T>::decode(in, options);
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::exception& error) {
        codec::rethrowAsDecodingError(error);
    }
}

template <class T>
std::string encodeJsonText(const T& value, const CodecOptions& options = {},
                           const JsonStyle& style = {}) {
    if (style.fieldOrder) {
        return dumpJson(encodeOrderedJson(value, options), style);
    }
    return dumpJson(encodeJson(value, options), style);
}

template <class T>
T decodeJsonText(std::string_view text, const CodecOptions& options = {}) {
    return decodeJson<T>(parseJson(text), options);
}

// ---- Records -----------------------------------------------------------------------------------

// Reads one record: `in` must be an object.
class ObjectReader {
  public:
    ObjectReader(const Json& in, const CodecOptions& options);

    // The key must be present and hold a value of T.
    template <class T>
    T required(std::string_view key) const {
        const Json* value = find(key);
        if (value == nullptr) {
            throw DecodingError(DecodingError::Kind::keyNotFound,
                                "No value associated with key \"" + std::string(key) + "\".",
                                std::string(key));
        }
        if (value->is_null()) {
            throw DecodingError(
                DecodingError::Kind::valueNotFound,
                "Expected a value for key \"" + std::string(key) + "\" but found null instead.",
                std::string(key));
        }
        return decodeAt<T>(*value, key);
    }

    // A missing key and null both read as absent; a value of another type still fails.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        return decodeAt<T>(*value, key);
    }

    // For records that read missing keys as defaults: absent or null gives `fallback`.
    template <class T>
    T optional(std::string_view key, T fallback) const {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    bool has(std::string_view key) const;  // present and not null
    const Json& json() const { return in_; }
    const CodecOptions& options() const { return options_; }

  private:
    const Json* find(std::string_view key) const;

    template <class T>
    T decodeAt(const Json& value, std::string_view key) const {
        try {
            return Codec<T>::decode(value, options_);
        } catch (const DecodingError& error) {
            throw error.within(key);
        }
    }

    const Json& in_;
    const CodecOptions& options_;
};

// Writes one record into `out`, which becomes an object.
class ObjectWriter {
  public:
    ObjectWriter(Json& out, const CodecOptions& options);

    template <class T>
    void required(std::string_view key, const T& value) {
        Codec<T>::encode(slot(key), value, options_);
    }

    // Leaves no key behind when the value is absent.
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value) {
        if (value) {
            Codec<T>::encode(slot(key), *value, options_);
        }
    }

    const CodecOptions& options() const { return options_; }

  private:
    Json& slot(std::string_view key);

    Json& out_;
    const CodecOptions& options_;
    // The key order of out_ while a FieldOrderScope lives on this thread.
    std::vector<std::string>* keyOrder_ = nullptr;
};

// ---- Tagged unions -----------------------------------------------------------------------------

// Reads an enumeration with payloads: an object with exactly one key among `caseNames`; other keys
// are ignored. With no case key, or more than one, it fails with the "Invalid number of keys"
// type mismatch.
class UnionReader {
  public:
    UnionReader(const Json& in, std::span<const std::string_view> caseNames,
                const CodecOptions& options);

    std::size_t caseIndex() const { return index_; }
    std::string_view caseName() const { return name_; }
    // The payload object of the case (the empty object for a case without payload).
    ObjectReader payload() const;
    // For payloads that need their own error path.
    const Json& payloadJson() const { return *payload_; }

  private:
    std::size_t index_ = 0;
    std::string_view name_;
    const Json* payload_ = nullptr;
    const CodecOptions& options_;
};

// Writes one case: {"caseName": {payload}}. Use payload() to add the case's values; unlabelled
// values go under "_0", "_1", ….
class UnionWriter {
  public:
    UnionWriter(Json& out, std::string_view caseName, const CodecOptions& options);
    ObjectWriter& payload() { return payload_; }

  private:
    Json& slot_;
    ObjectWriter payload_;
};

// ---- Named enumerations ------------------------------------------------------------------------

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumCases<E>::names;
};

template <NamedEnum E>
constexpr std::string_view caseName(E value) {
    return EnumCases<E>::names[static_cast<std::size_t>(value)];
}

template <NamedEnum E>
constexpr std::optional<E> caseNamed(std::string_view name) {
    const auto& names = EnumCases<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Every case of E in order.
template <NamedEnum E>
constexpr auto allCases() {
    std::array<E, EnumCases<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = static_cast<E>(i);
    }
    return cases;
}

template <NamedEnum E>
struct Codec<E> {
    static void encode(Json& out, const E& value, const CodecOptions&) {
        out = std::string(caseName(value));
    }
    static E decode(const Json& in, const CodecOptions&) {
        if (!in.is_string()) {
            codec::typeMismatch("a string", in);
        }
        const auto& text = in.template get_ref<const std::string&>();
        if (auto value = caseNamed<E>(text)) {
            return *value;
        }
        codec::dataCorrupted("Cannot initialize from invalid value \"" + text + "\".");
    }
};

// ---- Built-in kinds ----------------------------------------------------------------------------

template <>
struct Codec<std::string> {
    static void encode(Json& out, const std::string& value, const CodecOptions&);
    static std::string decode(const Json& in, const CodecOptions&);
};

template <>
struct Codec<bool> {
    static void encode(Json& out, const bool& value, const CodecOptions&);
    static bool decode(const Json& in, const CodecOptions&);
};

namespace codec {
std::int64_t decodeWhole(const Json& in, std::int64_t min, std::int64_t max);
}

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>) struct Codec<I> {
    static void encode(Json& out, const I& value, const CodecOptions&) {
        out = static_cast<std::int64_t>(value);
    }
    static I decode(const Json& in, const CodecOptions&) {
        return static_cast<I>(
            codec::decodeWhole(in, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
    }
};

template <>
struct Codec<double> {
    static void encode(Json& out, const double& value, const CodecOptions&);
    static double decode(const Json& in, const CodecOptions&);
};

template <>
struct Codec<Uuid> {
    static void encode(Json& out, const Uuid& value, const CodecOptions&);
    static Uuid decode(const Json& in, const CodecOptions&);
};

template <>
struct Codec<Date> {
    static void encode(Json& out, const Date& value, const CodecOptions& options);
    static Date decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<Url> {
    static void encode(Json& out, const Url& value, const CodecOptions&);
    static Url decode(const Json& in, const CodecOptions&);
};

template <>
struct Codec<Bytes> {
    static void encode(Json& out, const Bytes& value, const CodecOptions&);
    static Bytes decode(const Json& in, const CodecOptions&);
};

// Any JSON value, kept as it is (tool arguments, free-form payloads).
template <>
struct Codec<Json> {
    static void encode(Json& out, const Json& value, const CodecOptions&);
    static Json decode(const Json& in, const CodecOptions&) { return in; }
};

template <class T>
struct Codec<std::vector<T>> {
    static void encode(Json& out, const std::vector<T>& values, const CodecOptions& options) {
        out = Json::array();
        for (const auto& value : values) {
            Json element;
            Codec<T>::encode(element, value, options);
            out.push_back(std::move(element));
        }
    }
    static std::vector<T> decode(const Json& in, const CodecOptions& options) {
        if (!in.is_array()) {
            codec::typeMismatch("an array", in);
        }
        std::vector<T> values;
        values.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            try {
                values.push_back(Codec<T>::decode(in[i], options));
            } catch (const DecodingError& error) {
                throw error.within("[" + std::to_string(i) + "]");
            }
        }
        return values;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static void encode(Json& out, const std::map<std::string, T>& values,
                       const CodecOptions& options) {
        out = Json::object();
        for (const auto& [key, value] : values) {
            Codec<T>::encode(out[key], value, options);
        }
    }
    static std::map<std::string, T> decode(const Json& in, const CodecOptions& options) {
        if (!in.is_object()) {
            codec::typeMismatch("a dictionary", in);
        }
        std::map<std::string, T> values;
        for (auto it = in.begin(); it != in.end(); ++it) {
            try {
                values.emplace(it.key(), Codec<T>::decode(it.value(), options));
            } catch (const DecodingError& error) {
                throw error.within(it.key());
            }
        }
        return values;
    }
};

}  // namespace tovin
