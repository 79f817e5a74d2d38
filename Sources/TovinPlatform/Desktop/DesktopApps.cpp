#include "TovinPlatform/Desktop/DesktopApps.h"

#include <gio/gio.h>

#include <memory>

#include "TovinPlatform/Desktop/ExternalOpen.h"

namespace tovin::DesktopApps {
namespace {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectRelease>;

std::string stringOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

App appOf(GAppInfo* info) {
    return App{stringOrEmpty(g_app_info_get_id(info)),
               displayName(stringOrEmpty(g_app_info_get_display_name(info)))};
}

// The installed app with this id, looked up among every app GIO knows (no second reader of
// desktop entries).
GOwned<GAppInfo> installedApp(std::string_view appId) {
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    for (GList* each = all; each != nullptr; each = each->next) {
        auto* info = static_cast<GAppInfo*>(each->data);
        if (found == nullptr && stringOrEmpty(g_app_info_get_id(info)) == appId) {
            found = static_cast<GAppInfo*>(g_object_ref(info));
        }
    }
    g_list_free_full(all, g_object_unref);
    return GOwned<GAppInfo>(found);
}

bool launchWith(std::string_view appId, GList* files) {
    const GOwned<GAppInfo> app = installedApp(appId);
    if (!app) {
        return false;
    }
    GError* error = nullptr;
    const bool started = g_app_info_launch(app.get(), files, nullptr, &error) != 0;
    if (error != nullptr) {
        g_error_free(error);
    }
    return started;
}

}  // namespace

std::string displayName(std::string_view name) {
    std::string shown(name);
    constexpr std::string_view suffix = ".app";
    for (auto at = shown.find(suffix); at != std::string::npos; at = shown.find(suffix, at)) {
        shown.erase(at, suffix.size());
    }
    return shown;
}

std::string contentType(const std::filesystem::path& file) {
    const GOwned<GFile> handle(g_file_new_for_path(file.c_str()));
    // GIO sniffs the first bytes of regular files only, so a FIFO or device never blocks here.
    GFileInfo* info = g_file_query_info(handle.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info == nullptr) {
        return {};
    }
    const GOwned<GFileInfo> owned(info);
    return stringOrEmpty(g_file_info_get_content_type(info));
}

std::optional<App> defaultAppForType(std::string_view type) {
    if (type.empty()) {
        return std::nullopt;
    }
    const std::string owned(type);
    GAppInfo* info = g_app_info_get_default_for_type(owned.c_str(), FALSE);
    if (info == nullptr) {
        return std::nullopt;
    }
    const GOwned<GAppInfo> release(info);
    return appOf(info);
}

std::optional<App> defaultApp(const std::filesystem::path& file) {
    return defaultAppForType(contentType(file));
}

std::vector<App> otherApps(const std::filesystem::path& file, std::size_t limit) {
    const std::string type = contentType(file);
    if (type.empty()) {
        return {};
    }
    const std::optional<App> fallback = defaultAppForType(type);
    std::vector<App> apps;
    GList* all = g_app_info_get_all_for_type(type.c_str());
    for (GList* each = all; each != nullptr && apps.size() < limit; each = each->next) {
        App app = appOf(static_cast<GAppInfo*>(each->data));
        if (!fallback || app.id != fallback->id) {
            apps.push_back(std::move(app));
        }
    }
    g_list_free_full(all, g_object_unref);
    return apps;
}

bool launch(std::string_view appId, const std::filesystem::path& file) {
    if (ExternalOpen::isProgram(file)) {
        // Shown in its folder, and the refusal reported, by the app's one way out.
        return ExternalOpen::file(file);
    }
    const GOwned<GFile> handle(g_file_new_for_path(file.c_str()));
    GList* files = g_list_append(nullptr, handle.get());
    const bool started = launchWith(appId, files);
    g_list_free(files);
    return started;
}

bool launch(std::string_view appId) {
    return launchWith(appId, nullptr);
}

}  // namespace tovin::DesktopApps
