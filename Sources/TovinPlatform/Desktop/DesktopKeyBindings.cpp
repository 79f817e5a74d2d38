#include "TovinPlatform/Desktop/DesktopKeyBindings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin::DesktopKeyBindings {

namespace {

std::mutex& bindingsOverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Store>& bindingsOverride() {
    static std::optional<Store> store;
    return store;
}

// Keys whose whole value is a chord that opens a terminal or a run dialog.
struct LauncherKey {
    const char* schema;
    const char* key;
};

constexpr std::array<LauncherKey, 6> kLauncherKeys{{
    {"org.gnome.settings-daemon.plugins.media-keys", "terminal"},
    {"org.gnome.desktop.wm.keybindings", "panel-run-dialog"},
    {"org.cinnamon.desktop.keybindings.media-keys", "terminal"},
    {"org.cinnamon.desktop.keybindings.wm", "panel-run-dialog"},
    {"org.mate.Marco.global-keybindings", "run-command-terminal"},
    {"org.mate.Marco.global-keybindings", "panel-run-dialog"},
}};

// Run dialogs, by the name they are started with (terminals are the desktop entries' to know).
constexpr std::array<std::string_view, 10> kRunDialogPrograms{
    "krunner",   "xfce4-appfinder", "gmrun",  "rofi",    "dmenu",
    "dmenu_run", "ulauncher",       "albert", "synapse", "grun"};

// GSettings over a schema source and a back end: the process's own, or a store's.
class BindingsReader {
  public:
    explicit BindingsReader(const std::optional<Store>& store) {
        if (!store) {
            source_ = g_settings_schema_source_get_default();
            if (source_ != nullptr) {
                g_settings_schema_source_ref(source_);
            }
            return;
        }
        GError* error = nullptr;
        source_ = g_settings_schema_source_new_from_directory(store->schemas.c_str(), nullptr,
                                                              FALSE, &error);
        if (error != nullptr) {
            g_error_free(error);
            source_ = nullptr;
            return;
        }
        backend_ = g_keyfile_settings_backend_new(store->keyfile.c_str(), "/", nullptr);
    }
    ~BindingsReader() {
        if (backend_ != nullptr) {
            g_object_unref(backend_);
        }
        if (source_ != nullptr) {
            g_settings_schema_source_unref(source_);
        }
    }
    BindingsReader(const BindingsReader&) = delete;
    BindingsReader& operator=(const BindingsReader&) = delete;

    // The key's texts (a string, or each of a list of strings); nothing when the schema or the
    // key is not installed. `path` is for relocatable schemas.
    std::vector<std::string> strings(const char* schemaId, const char* key,
                                     const char* path = nullptr) const {
        std::vector<std::string> out;
        if (source_ == nullptr) {
            return out;
        }
        GSettingsSchema* schema = g_settings_schema_source_lookup(source_, schemaId, TRUE);
        if (schema == nullptr) {
            return out;
        }
        const bool relocatable = g_settings_schema_get_path(schema) == nullptr;
        if (g_settings_schema_has_key(schema, key) == 0 || (relocatable != (path != nullptr))) {
            g_settings_schema_unref(schema);
            return out;
        }
        GSettings* settings = g_settings_new_full(schema, backend_, path);
        g_settings_schema_unref(schema);
        GVariant* value = g_settings_get_value(settings, key);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            out.emplace_back(g_variant_get_string(value, nullptr));
        } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize count = 0;
            const gchar** items = g_variant_get_strv(value, &count);
            for (gsize i = 0; i < count; ++i) {
                out.emplace_back(items[i]);
            }
            g_free(static_cast<gpointer>(items));
        }
        g_variant_unref(value);
        g_object_unref(settings);
        return out;
    }

  private:
    GSettingsSchemaSource* source_ = nullptr;
    GSettingsBackend* backend_ = nullptr;
};

void addBindings(std::vector<std::string>& out, const std::vector<std::string>& found) {
    for (const std::string& chord : found) {
        if (!chord.empty() && chord != "disabled" &&
            std::find(out.begin(), out.end(), chord) == out.end()) {
            out.push_back(chord);
        }
    }
}

// A custom binding: its command and its chords.
void addCustom(std::vector<std::string>& out, const BindingsReader& reader, const char* schema,
               const std::string& path) {
    const std::vector<std::string> command = reader.strings(schema, "command", path.c_str());
    if (!command.empty() && startsLauncher(command.front())) {
        addBindings(out, reader.strings(schema, "binding", path.c_str()));
    }
}

std::vector<std::string> readLaunchers(const std::optional<Store>& store) {
    const BindingsReader reader(store);
    std::vector<std::string> out;
    for (const LauncherKey& key : kLauncherKeys) {
        addBindings(out, reader.strings(key.schema, key.key));
    }
    for (const std::string& path :
         reader.strings("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings")) {
        if (path.starts_with('/') && path.ends_with('/')) {
            addCustom(out, reader, "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
                      path);
        }
    }
    for (const std::string& name :
         reader.strings("org.cinnamon.desktop.keybindings", "custom-list")) {
        if (!name.empty() && name.find('/') == std::string::npos) {
            addCustom(out, reader, "org.cinnamon.desktop.keybindings.custom-keybinding",
                      "/org/cinnamon/desktop/keybindings/custom-keybindings/" + name + "/");
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> launchers() {
    std::optional<Store> store;
    {
        std::lock_guard lock(bindingsOverrideMutex());
        store = bindingsOverride();
    }
    return readLaunchers(store);
}

std::vector<std::string> launchers(const Store& store) {
    return readLaunchers(store);
}

bool startsLauncher(const std::string& command) {
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return false;
    }
    const std::size_t end = command.find_first_of(" \t", start);
    std::string program = command.substr(start, end == std::string::npos ? end : end - start);
    if (const auto slash = program.rfind('/'); slash != std::string::npos) {
        program.erase(0, slash + 1);
    }
    if (program.empty()) {
        return false;
    }
    if (DesktopEntries::isTerminalCommand(DesktopEntries::execWords(command)) ||
        std::find(kRunDialogPrograms.begin(), kRunDialogPrograms.end(), program) !=
            kRunDialogPrograms.end()) {
        return true;
    }
    if (const auto entry = DesktopEntries::find(program)) {
        const std::vector<std::string> kinds = DesktopEntries::categories(*entry);
        return std::find(kinds.begin(), kinds.end(), "TerminalEmulator") != kinds.end();
    }
    return false;
}

Override::Override(Store store) {
    std::lock_guard lock(bindingsOverrideMutex());
    bindingsOverride() = std::move(store);
}

Override::~Override() {
    std::lock_guard lock(bindingsOverrideMutex());
    bindingsOverride().reset();
}

}  // namespace tovin::DesktopKeyBindings
