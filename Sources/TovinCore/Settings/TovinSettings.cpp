#include "TovinCore/Settings/TovinSettings.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

OrderedJson toOrdered(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            OrderedJson out = OrderedJson::object();
            for (auto it = value.begin(); it != value.end(); ++it) {
                out[it.key()] = toOrdered(it.value());
            }
            return out;
        }
        case Json::value_t::array: {
            OrderedJson out = OrderedJson::array();
            for (const auto& element : value) {
                out.push_back(toOrdered(element));
            }
            return out;
        }
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_float:
            return value.get<double>();
        default:
            return nullptr;
    }
}

// `value`'s members in `order` first, then any others in their sorted order.
template <std::size_t N>
OrderedJson inOrder(const Json& value, const std::array<std::string_view, N>& order) {
    OrderedJson out = OrderedJson::object();
    for (const auto key : order) {
        const auto it = value.find(key);
        if (it != value.end()) {
            out[std::string(key)] = toOrdered(*it);
        }
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!out.contains(it.key())) {
            out[it.key()] = toOrdered(it.value());
        }
    }
    return out;
}

constexpr std::array<std::string_view, 14> kAssistantKeys{
    "model",        "service",   "customURL", "models",       "instructions",
    "workingStyle", "commands",  "provider",  "local",        "reasoning",
    "fallbacks",    "webSearch", "browsing",  "browsingModel"};
constexpr std::array<std::string_view, 4> kLocalKeys{"app", "address", "name", "contexts"};
constexpr std::array<std::string_view, 3> kMemoryKeys{"enabled", "place", "server"};

}  // namespace

TovinSettings TovinSettings::defaults() {
    TovinSettings settings;
    settings.assistant = AssistantSettings::defaults();
    return settings;
}

std::uint16_t TovinSettings::keyCode(TalkKey key) {
    switch (key) {
        case TalkKey::rightOption:
            return 61;
        case TalkKey::rightCommand:
            return 54;
        case TalkKey::function:
            return 63;
    }
    return 0;
}

std::string_view TovinSettings::label(TalkKey key) {
    switch (key) {
        case TalkKey::rightOption:
            return "Right Alt";
        case TalkKey::rightCommand:
            return "Right Super";
        case TalkKey::function:
            return "Fn";
    }
    return {};
}

void Codec<TovinSettings>::encode(Json& out, const TovinSettings& value,
                                  const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("sharedFolders", value.sharedFolders);
    w.required("allowedSites", value.allowedSites);
    w.required("blockedSites", value.blockedSites);
    w.required("talkKey", value.talkKey);
    w.required("spokenReplies", value.spokenReplies);
    w.required("tidyDictation", value.tidyDictation);
    w.required("assistant", value.assistant);
    w.required("memory", value.memory);
}

TovinSettings Codec<TovinSettings>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    TovinSettings value;
    value.sharedFolders = r.optional<std::vector<Url>>("sharedFolders", {});
    value.allowedSites = r.optional<std::vector<std::string>>("allowedSites", {});
    value.blockedSites = r.optional<std::vector<std::string>>("blockedSites", {});
    value.talkKey =
        r.optional<TovinSettings::TalkKey>("talkKey", TovinSettings::TalkKey::rightOption);
    value.spokenReplies = r.optional<bool>("spokenReplies", false);
    value.tidyDictation = r.optional<bool>("tidyDictation", true);
    auto assistant = r.optional<AssistantSettings>("assistant");
    value.assistant = assistant ? std::move(*assistant) : AssistantSettings::defaults();
    value.memory = r.optional<MemorySettings>("memory", MemorySettings{});
    return value;
}

std::string settingsJsonText(const TovinSettings& settings) {
    const Json plain = encodeJson(settings);
    OrderedJson out = inOrder(plain, TovinSettings::keys);
    OrderedJson assistant = inOrder(plain.at("assistant"), kAssistantKeys);
    assistant["local"] = inOrder(plain.at("assistant").at("local"), kLocalKeys);
    out["assistant"] = std::move(assistant);
    out["memory"] = inOrder(plain.at("memory"), kMemoryKeys);
    return dumpJson(out);
}

}  // namespace tovin
