#include "TovinCore/Settings/TovinSettingsStore.h"

#include <mutex>
#include <utility>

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

std::optional<TovinSettings> cached(const std::string& bytes) {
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

// Copies unreadable bytes aside once, under the first backup key that is free or already holds
// them.
void keepUnreadable(const std::string& bytes, const std::string& why, UserDefaults& defaults) {
    std::string backup(unreadableKey);
    for (int n = 2;; ++n) {
        const auto held = defaults.data(backup);
        if (held && *held == bytes) {
            return;
        }
        if (!defaults.get(backup)) {
            break;
        }
        backup = std::string(unreadableKey) + "." + std::to_string(n);
    }
    try {
        defaults.setData(backup, bytes);
        Trace::event("settings.unreadable", Json{{"error", why}, {"keptAs", backup}});
    } catch (const std::exception& error) {
        Trace::event("settings.unreadable",
                     Json{{"error", why}, {"backupFailure", std::string(error.what())}});
    }
}

}  // namespace

std::optional<TovinSettings> load(UserDefaults& defaults) {
    const auto bytes = defaults.data(std::string(key));
    if (!bytes) {
        return std::nullopt;
    }
    if (auto settings = cached(*bytes)) {
        return settings;
    }
    std::string why;
    auto settings = decodeSettings(*bytes, &why);
    if (!settings) {
        keepUnreadable(*bytes, why, defaults);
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
        if (!cached(*stored) && !decodeSettings(*stored, &why)) {
            keepUnreadable(*stored, why, defaults);
        }
    }
    try {
        defaults.setData(std::string(key), text);
    } catch (const std::exception& error) {
        Trace::event("settings.save.failed", Json{{"error", std::string(error.what())}});
    }
}

AssistantSettings assistant(UserDefaults& defaults) {
    if (auto settings = load(defaults)) {
        return settings->assistant;
    }
    return AssistantSettings::defaults();
}

}  // namespace tovin::TovinSettingsStore
