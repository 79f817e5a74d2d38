#include "TovinPlatform/Desktop/DesktopApps.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "TovinPlatform/Desktop/DesktopEntries.h"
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
    App app{stringOrEmpty(g_app_info_get_id(info)),
            displayName(stringOrEmpty(g_app_info_get_display_name(info))),
            {},
            false};
    std::string_view id = app.id;
    if (id.ends_with(".desktop")) {
        id.remove_suffix(8);
    }
    if (const std::optional<std::filesystem::path> entry = DesktopEntries::find(id)) {
        app.categories = DesktopEntries::categories(*entry);
        app.terminal = DesktopEntries::isTerminal(*entry);
    }
    return app;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The categories that suit a kind of file; empty for a kind any app may open.
std::vector<std::string_view> fittingCategories(std::string_view type) {
    if (type == "text/calendar" || type == "text/x-vcalendar" || type == "application/ics") {
        return {"Calendar"};
    }
    if (type == "text/vcard" || type == "text/x-vcard" || type == "text/directory") {
        return {"ContactManagement"};
    }
    if (type == "application/pdf" || type == "application/postscript" ||
        type == "application/epub+zip" || type == "image/vnd.djvu" || type == "application/x-dvi" ||
        type == "application/oxps") {
        return {"Viewer", "Office"};
    }
    if (startsWith(type, "application/vnd.oasis.opendocument.") ||
        startsWith(type, "application/vnd.openxmlformats-officedocument.") ||
        startsWith(type, "application/vnd.ms-") || type == "application/msword" ||
        type == "application/rtf" || type == "text/csv") {
        return {"Office"};
    }
    if (type == "text/html" || type == "application/xhtml+xml") {
        return {"WebBrowser"};
    }
    if (type == "inode/directory") {
        return {"FileManager"};
    }
    if (startsWith(type, "image/")) {
        return {"Graphics", "Viewer"};
    }
    if (startsWith(type, "audio/")) {
        return {"Audio", "AudioVideo"};
    }
    if (startsWith(type, "video/")) {
        return {"Video", "AudioVideo"};
    }
    if (startsWith(type, "text/") || type == "application/json" || type == "application/xml" ||
        type == "application/x-shellscript") {
        return {"TextEditor", "Development"};
    }
    return {};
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

bool fits(std::string_view contentType, const App& app) {
    if (app.terminal) {
        return false;
    }
    const std::vector<std::string_view> wanted = fittingCategories(contentType);
    return wanted.empty() || std::any_of(wanted.begin(), wanted.end(), [&](std::string_view one) {
               return std::find(app.categories.begin(), app.categories.end(), one) !=
                      app.categories.end();
           });
}

std::vector<App> ranked(std::string_view contentType, std::vector<App> apps) {
    std::stable_partition(apps.begin(), apps.end(),
                          [&](const App& app) { return fits(contentType, app); });
    return apps;
}

std::vector<App> appsForType(std::string_view type) {
    if (type.empty()) {
        return {};
    }
    std::vector<App> apps;
    if (std::optional<App> first = defaultAppForType(type)) {
        apps.push_back(std::move(*first));
    }
    const std::string owned(type);
    GList* all = g_app_info_get_all_for_type(owned.c_str());
    for (GList* each = all; each != nullptr; each = each->next) {
        const std::string id = stringOrEmpty(g_app_info_get_id(static_cast<GAppInfo*>(each->data)));
        if (std::none_of(apps.begin(), apps.end(), [&](const App& app) { return app.id == id; })) {
            apps.push_back(appOf(static_cast<GAppInfo*>(each->data)));
        }
    }
    g_list_free_full(all, g_object_unref);
    return ranked(type, std::move(apps));
}

std::optional<App> fittingApp(std::string_view type) {
    std::vector<App> apps = appsForType(type);
    if (apps.empty() || !fits(type, apps.front())) {
        return std::nullopt;
    }
    return std::move(apps.front());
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
    std::vector<App> apps = appsForType(contentType(file));
    if (apps.empty()) {
        return std::nullopt;
    }
    return std::move(apps.front());
}

std::vector<App> otherApps(const std::filesystem::path& file, std::size_t limit) {
    std::vector<App> apps = appsForType(contentType(file));
    if (apps.empty()) {
        return {};
    }
    apps.erase(apps.begin());
    if (apps.size() > limit) {
        apps.resize(limit);
    }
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
