#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Settings/MemorySettings.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Everything the person sets: the folders and sites Tovin may or may not use, the push-to-talk
// key, two voice switches, the assistant and the memory. A plain value, stored whole by
// TovinSettingsStore.
struct TovinSettings {
    // The key held for push-to-talk; stored by case name.
    enum class TalkKey { rightOption, rightCommand, function };

    std::vector<Url> sharedFolders;
    std::vector<std::string> allowedSites;  // "Always allowed"
    std::vector<std::string> blockedSites;  // "Never visit"
    TalkKey talkKey = TalkKey::rightOption;
    bool spokenReplies = false;
    bool tidyDictation = true;
    AssistantSettings assistant;
    MemorySettings memory;

    // Every field at its default (the assistant's local model from the catalogue).
    static TovinSettings defaults();

    static std::uint16_t keyCode(TalkKey key);  // the key's code on the keyboard it was named for
    // The key as a Linux keyboard names it: "Right Alt", "Right Super", "Fn".
    static std::string_view label(TalkKey key);

    // The keys of the stored object, in the order they are written.
    static constexpr std::array<std::string_view, 8> keys{
        "sharedFolders", "allowedSites",  "blockedSites", "talkKey",
        "spokenReplies", "tidyDictation", "assistant",    "memory"};

    friend bool operator==(const TovinSettings&, const TovinSettings&) = default;
};

template <>
struct EnumCases<TovinSettings::TalkKey> {
    static constexpr std::array<std::string_view, 3> names{"rightOption", "rightCommand",
                                                           "function"};
};

// Reads every key as optional (missing or null: the default) and fails as a whole on a present
// value that does not fit.
template <>
struct Codec<TovinSettings> {
    static void encode(Json& out, const TovinSettings& value, const CodecOptions& options);
    static TovinSettings decode(const Json& in, const CodecOptions& options);
};

// The compact JSON text of the record with every object's keys in field order (nested maps
// sorted), as it is stored.
std::string settingsJsonText(const TovinSettings& settings);

}  // namespace tovin
