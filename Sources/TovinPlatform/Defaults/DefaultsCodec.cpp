#include "TovinPlatform/Defaults/DefaultsCodec.h"

#include <cmath>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/UserDefaultsError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin::defaults_codec {
namespace {

using nlohmann::json;

constexpr const char* dataMarker = "$data";
constexpr const char* dictMarker = "$dict";

[[noreturn]] void invalid(const std::string& why) {
    throw UserDefaultsError("The saved preferences can’t be read: " + why + ".");
}

std::string toBase64(const json::binary_t& bytes) {
    return text::base64Encode(static_cast<const Bytes&>(bytes));
}

json::binary_t::container_type fromBase64(const std::string& text) {
    std::optional<Bytes> bytes = text::base64Decode(text);
    if (!bytes) {
        invalid("data is not valid base64");
    }
    return std::move(*bytes);
}

bool isMarkerName(const std::string& key) {
    return key == dataMarker || key == dictMarker;
}

json encodeValue(const json& value) {
    switch (value.type()) {
        case json::value_t::binary:
            return json{{dataMarker, toBase64(value.get_binary())}};
        case json::value_t::array: {
            json out = json::array();
            for (const json& element : value) {
                out.push_back(encodeValue(element));
            }
            return out;
        }
        case json::value_t::object: {
            json out = json::object();
            for (const auto& [key, element] : value.items()) {
                out[key] = encodeValue(element);
            }
            if (out.size() == 1 && isMarkerName(out.begin().key())) {
                return json{{dictMarker, std::move(out)}};
            }
            return out;
        }
        default:
            return value;
    }
}

json decodeValue(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            if (!std::isfinite(value.get<double>())) {
                invalid("a number is too large");
            }
            return value;
        case json::value_t::array: {
            json out = json::array();
            for (const json& element : value) {
                out.push_back(decodeValue(element));
            }
            return out;
        }
        case json::value_t::object: {
            const json* members = &value;
            if (value.size() == 1 && value.begin().key() == dataMarker) {
                if (!value.begin()->is_string()) {
                    invalid("data is not valid base64");
                }
                return json::binary(fromBase64(value.begin()->get<std::string>()));
            }
            if (value.size() == 1 && value.begin().key() == dictMarker) {
                if (!value.begin()->is_object()) {
                    invalid("a dictionary is malformed");
                }
                members = &*value.begin();
            }
            json out = json::object();
            for (const auto& [key, element] : members->items()) {
                out[key] = decodeValue(element);
            }
            return out;
        }
        default:
            return value;
    }
}

}  // namespace

std::string encode(const json& values) {
    json out = json::object();
    for (const auto& [key, value] : values.items()) {
        out[key] = encodeValue(value);
    }
    return out.dump(2) + "\n";
}

json decode(std::string_view text) {
    const std::optional<json> read = tryParseJson(text);
    if (!read) {
        invalid("the file is not valid JSON");
    }
    const json& parsed = *read;
    if (!parsed.is_object()) {
        invalid("the file does not hold a dictionary");
    }
    json values = json::object();
    for (const auto& [key, value] : parsed.items()) {
        values[key] = decodeValue(value);
    }
    return values;
}

bool sameValue(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) {
        return a.is_number_float() == b.is_number_float() && a == b;
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t at = 0; at < a.size(); ++at) {
            if (!sameValue(a[at], b[at])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameValue(value, *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

}  // namespace tovin::defaults_codec
