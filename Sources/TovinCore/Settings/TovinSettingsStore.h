#pragma once

#include <optional>
#include <string_view>

#include "TovinCore/Settings/TovinSettings.h"

namespace tovin {

class UserDefaults;

// Keeps the settings record as one data value (the JSON bytes) under the user-defaults key
// "tovin.settings", with a cache of the last decoded bytes so an unchanged value is not decoded
// again. Any thread; nothing throws.
//
// Stored bytes that no longer read (a wrong type, an unknown case) load as nothing, so every
// reader falls back to defaults; before anything replaces them they are copied to
// "tovin.settings.unreadable" (".2", ".3"… when an earlier copy holds other bytes) and traced,
// so a save of the defaults never loses the person's sites and choices.
namespace TovinSettingsStore {

inline constexpr std::string_view key = "tovin.settings";
inline constexpr std::string_view unreadableKey = "tovin.settings.unreadable";

std::optional<TovinSettings> load(UserDefaults& defaults);
void save(const TovinSettings& settings, UserDefaults& defaults);
// The stored record's assistant, or the default assistant record.
AssistantSettings assistant(UserDefaults& defaults);

}  // namespace TovinSettingsStore

}  // namespace tovin
