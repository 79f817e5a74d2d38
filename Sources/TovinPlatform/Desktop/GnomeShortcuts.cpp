#include "TovinPlatform/Desktop/GnomeShortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tovin::GnomeShortcuts {
namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCustomFolder =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

GSettingsSchema* shortcutSchema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source != nullptr ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

bool shortcutSchemaInstalled(const char* id) {
    GSettingsSchema* schema = shortcutSchema(id);
    if (schema == nullptr) {
        return false;
    }
    g_settings_schema_unref(schema);
    return true;
}

std::vector<std::string> shortcutStrings(GVariant* value) {
    std::vector<std::string> found;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        found.emplace_back(g_variant_get_string(value, nullptr));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) {
            found.emplace_back(items[i]);
        }
        g_free(items);
    }
    return found;
}

// GNOME writes "<Primary>" for Control and is loose about case: both spellings mean one chord.
std::string shortcutNormal(std::string accelerator) {
    std::string lowered;
    for (const char c : accelerator) {
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (std::string::size_type at; (at = lowered.find("<primary>")) != std::string::npos;) {
        lowered.replace(at, 9, "<control>");
    }
    for (std::string::size_type at; (at = lowered.find("<ctrl>")) != std::string::npos;) {
        lowered.replace(at, 6, "<control>");
    }
    return lowered;
}

}  // namespace

bool available(const DesktopEntries::Environment& environment) {
    const std::optional<std::string> desktop = environment("XDG_CURRENT_DESKTOP");
    if (!desktop) {
        return false;
    }
    std::string upper;
    for (const char c : *desktop) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper.find("GNOME") != std::string::npos && shortcutSchemaInstalled(kMediaKeys) &&
           shortcutSchemaInstalled(kCustom);
}

std::string accelerator(std::string_view chord) {
    std::string result;
    std::string_view rest = chord;
    for (;;) {
        const auto plus = rest.find('+');
        // A last part of "+" alone is the plus key itself.
        if (plus == std::string_view::npos || plus + 1 == rest.size()) {
            break;
        }
        const std::string_view part = rest.substr(0, plus);
        rest.remove_prefix(plus + 1);
        if (part == "Ctrl" || part == "Control") {
            result += "<Control>";
        } else if (part == "Super" || part == "Meta") {
            result += "<Super>";
        } else {
            result += "<" + std::string(part) + ">";
        }
    }
    std::string key(rest);
    if (key.size() == 1) {
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    } else if (key == "Space") {
        key = "space";
    }
    return result + key;
}

std::optional<std::string> holder(const std::string& wanted) {
    const std::string normal = shortcutNormal(wanted);
    for (const char* id :
         {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
          "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings", kMediaKeys}) {
        GSettingsSchema* schema = shortcutSchema(id);
        if (schema == nullptr) {
            continue;
        }
        GSettings* settings = g_settings_new(id);
        gchar** keys = g_settings_schema_list_keys(schema);
        std::optional<std::string> found;
        for (gchar** key = keys; *key != nullptr && !found; ++key) {
            GVariant* value = g_settings_get_value(settings, *key);
            for (const std::string& accelerator : shortcutStrings(value)) {
                if (!accelerator.empty() && shortcutNormal(accelerator) == normal) {
                    found = std::string(id) + " " + *key;
                }
            }
            g_variant_unref(value);
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

bool install(std::string_view id, const std::string& name, const std::string& command,
             const std::string& accelerator) {
    if (!shortcutSchemaInstalled(kMediaKeys) || !shortcutSchemaInstalled(kCustom)) {
        return false;
    }
    const std::string path = std::string(kCustomFolder) + std::string(id) + "/";
    GSettings* shortcut = g_settings_new_with_path(kCustom, path.c_str());
    bool written = g_settings_set_string(shortcut, "name", name.c_str()) != 0 &&
                   g_settings_set_string(shortcut, "command", command.c_str()) != 0 &&
                   g_settings_set_string(shortcut, "binding", accelerator.c_str()) != 0;
    GSettings* list = g_settings_new(kMediaKeys);
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<const gchar*> kept;
    bool listed = false;
    for (gchar** each = paths; *each != nullptr; ++each) {
        listed = listed || path == *each;
        kept.push_back(*each);
    }
    if (!listed) {
        kept.push_back(path.c_str());
        kept.push_back(nullptr);
        written = g_settings_set_strv(list, "custom-keybindings", kept.data()) != 0 && written;
    }
    // Written through to the settings store before the caller goes on (and before a quick exit).
    g_settings_sync();
    g_strfreev(paths);
    g_object_unref(list);
    g_object_unref(shortcut);
    return written;
}

}  // namespace tovin::GnomeShortcuts
