#include "TovinPlatform/Desktop/ExternalOpen.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::ExternalOpen {
namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

RefusalHook& hookSlot() {
    static RefusalHook hook;
    return hook;
}

void refuse(std::string_view asked, std::string_view why) {
    RefusalHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    if (hook) {
        hook(asked, why);
        return;
    }
    const std::string line = std::string(why) + ": " + std::string(asked);
    syslog(LOG_NOTICE, "%s", line.c_str());
}

// The scheme of an address, lower-cased: the letters before the first ":" when they form a
// scheme (a letter, then letters, digits, "+", "-" or "."). Empty when there is none.
std::string schemeOf(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        const bool ok =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Hands the argument to `gio open`, released: the opened app outlives nothing of ours.
bool gioOpen(const std::string& argument) {
    try {
        ChildProcess::Options options;
        options.executable = "gio";
        options.arguments = {"open", argument};
        ChildProcess opener(std::move(options));
        opener.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string fileUri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return {};
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

bool showItems(const std::vector<std::string>& uris) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) {
        g_variant_builder_add(&builder, "s", uri.c_str());
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &builder, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

void setRefusalHook(RefusalHook hook) {
    std::lock_guard lock(hookMutex());
    hookSlot() = std::move(hook);
}

bool url(std::string_view address) {
    const std::string scheme = schemeOf(address);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        refuse(address, "Refused to open an address that is not http, https or mailto");
        return false;
    }
    if (hasControlCharacters(address)) {
        refuse(address, "Refused to open an address with control characters");
        return false;
    }
    return gioOpen(std::string(address));
}

bool isProgram(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return true;
    }
    std::string extension = resolved.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".desktop";
}

bool file(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    if (isProgram(resolved)) {
        refuse(path.string(), "Revealed a program instead of opening it");
        reveal({resolved});
        return true;
    }
    const std::string uri = fileUri(resolved);
    return !uri.empty() && gioOpen(uri);
}

void reveal(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) {
        return;
    }
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        const std::string uri = fileUri(std::filesystem::absolute(path));
        if (!uri.empty()) {
            uris.push_back(uri);
        }
    }
    if (uris.empty()) {
        return;
    }
    const std::string parent = fileUri(std::filesystem::absolute(paths.front()).parent_path());
    std::thread([uris = std::move(uris), parent] {
        if (!showItems(uris) && !parent.empty()) {
            gioOpen(parent);
        }
    }).detach();
}

}  // namespace tovin::ExternalOpen
