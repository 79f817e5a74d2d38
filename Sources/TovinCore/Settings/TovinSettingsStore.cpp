#include "TovinCore/Settings/TovinSettingsStore.h"

#include <mutex>
#include <utility>

#include "TovinCore/Storage/UnreadableBackup.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin::TovinSettingsStore {

namespace {

struct DecodedSettings {
    std::mutex mutex;
    std::optional<std::pair<std::string, TovinSettings>> last;  // (stored bytes, record)
};

DecodedSettings& decodedCache() {
    static DecodedSettings cache;
    return cache;
}

std::optional<TovinSettings> cachedSettings(const std::string& bytes) {
    auto& cache = decodedCache();
    std::lock_guard lock(cache.mutex);
    if (cache.last && cache.last->first == bytes) {
        return cache.last->second;
    }
    return std::nullopt;
}

std::optional<TovinSettings> decodeSettings(const std::string& bytes, std::string* why) {
    try {
        return decodeJsonText<TovinSettings>(bytes);
    } catch (const std::exception& error) {
        if (why != nullptr) {
            *why = error.what();
        }
        return std::nullopt;
    }
}

// Keeps unreadable bytes aside by the rule every store shares ("tovin.settings.unreadable", then
// ".2"…); false when no backup could be made, and then they must not be replaced.
bool keepUnreadableSettings(const std::string& bytes, const std::string& why,
                            UserDefaults& defaults) {
    try {
        const std::string kept = unreadable::keep(
            std::string(key),
            [&](const std::string& backup) -> std::optional<bool> {
                if (!defaults.get(backup)) {
                    return std::nullopt;
                }
                return defaults.data(backup) == bytes;
            },
            [&](const std::string& backup) { defaults.setData(backup, bytes); });
        unreadable::trace("default", key, why, kept, std::nullopt);
        return true;
    } catch (const std::exception& error) {
        unreadable::trace("default", key, why, std::nullopt, std::string(error.what()));
        return false;
    }
}

}  // namespace

std::optional<TovinSettings> load(UserDefaults& defaults) {
    const auto bytes = defaults.data(std::string(key));
    if (!bytes) {
        return std::nullopt;
    }
    if (auto settings = cachedSettings(*bytes)) {
        return settings;
    }
    std::string why;
    auto settings = decodeSettings(*bytes, &why);
    if (!settings) {
        keepUnreadableSettings(*bytes, why, defaults);
        return std::nullopt;
    }
    auto& cache = decodedCache();
    std::lock_guard lock(cache.mutex);
    cache.last.emplace(*bytes, *settings);
    return settings;
}

void save(const TovinSettings& settings, UserDefaults& defaults) {
    std::string text;
    try {
        text = settingsJsonText(settings);
    } catch (const std::exception&) {
        return;  // nothing that cannot be written replaces what is stored
    }
    if (const auto stored = defaults.data(std::string(key)); stored && *stored != text) {
        std::string why;
        if (!cachedSettings(*stored) && !decodeSettings(*stored, &why) &&
            !keepUnreadableSettings(*stored, why, defaults)) {
            return;  // what could not be kept aside is not replaced
        }
    }
    // A save that can't be written keeps the settings for the run; the defaults say why.
    if (!defaults.trySetData(std::string(key), text)) {
        Trace::event("settings.save.failed", Json{});
    }
}

AssistantSettings assistant(UserDefaults& defaults) {
    if (auto settings = load(defaults)) {
        return settings->assistant;
    }
    return AssistantSettings::defaults();
}

}  // namespace tovin::TovinSettingsStore
