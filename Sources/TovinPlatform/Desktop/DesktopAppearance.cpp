#include "TovinPlatform/Desktop/DesktopAppearance.h"

#include <gio/gio.h>

#include <cstring>
#include <string>
#include <vector>

namespace tovin {
namespace {

// One schema's settings object, when the schema (and the key) is installed.
struct WatchedKey {
    GSettings* settings = nullptr;
    std::string key;
    gulong handler = 0;
};

GSettings* openInstalledSchema(const char* schemaId, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return nullptr;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (schema == nullptr) {
        return nullptr;
    }
    const bool hasKey = g_settings_schema_has_key(schema, key) != 0;
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(schemaId) : nullptr;
}

class DesktopSettingsAppearance final : public DesktopAppearance {
  public:
    DesktopSettingsAppearance() {
        watch(colorScheme_, "org.gnome.desktop.interface", "color-scheme");
        watch(animations_, "org.gnome.desktop.interface", "enable-animations");
        watch(contrast_, "org.gnome.desktop.a11y.interface", "high-contrast");
        current_ = read();
    }

    ~DesktopSettingsAppearance() override {
        for (WatchedKey* watched : {&colorScheme_, &animations_, &contrast_}) {
            if (watched->settings != nullptr) {
                g_signal_handler_disconnect(watched->settings, watched->handler);
                g_object_unref(watched->settings);
            }
        }
    }

    Appearance current() const override { return current_; }

  private:
    void watch(WatchedKey& watched, const char* schemaId, const char* key) {
        watched.settings = openInstalledSchema(schemaId, key);
        if (watched.settings == nullptr) {
            return;
        }
        watched.key = key;
        const std::string signal = std::string("changed::") + key;
        watched.handler = g_signal_connect(watched.settings, signal.c_str(),
                                           G_CALLBACK(&DesktopSettingsAppearance::onChanged), this);
        // GSettings sends "changed" only for keys that have been read once.
        GVariant* value = g_settings_get_value(watched.settings, key);
        g_variant_unref(value);
    }

    static void onChanged(GSettings*, const char*, gpointer self) {
        auto* appearance = static_cast<DesktopSettingsAppearance*>(self);
        const Appearance next = appearance->read();
        if (next != appearance->current_) {
            appearance->current_ = next;
            appearance->changed(next);
        }
    }

    Appearance read() const {
        Appearance result;
        if (colorScheme_.settings != nullptr) {
            gchar* scheme = g_settings_get_string(colorScheme_.settings, "color-scheme");
            result.dark = scheme != nullptr && std::strcmp(scheme, "prefer-dark") == 0;
            g_free(scheme);
        }
        if (animations_.settings != nullptr) {
            result.reduceMotion =
                g_settings_get_boolean(animations_.settings, "enable-animations") == 0;
        }
        if (contrast_.settings != nullptr) {
            result.increasedContrast =
                g_settings_get_boolean(contrast_.settings, "high-contrast") != 0;
        }
        return result;
    }

    WatchedKey colorScheme_;
    WatchedKey animations_;
    WatchedKey contrast_;
    Appearance current_;
};

}  // namespace

std::unique_ptr<DesktopAppearance> makeDesktopSettingsAppearance() {
    return std::make_unique<DesktopSettingsAppearance>();
}

}  // namespace tovin
