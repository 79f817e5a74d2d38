#include "TovinPlatform/Files/Trash.h"

#include <gio/gio.h>

#include <string>

#include "TovinPlatform/Files/FileError.h"

namespace tovin::files {
namespace {

std::errc trashErrorCode(const GError* error) {
    if (error->domain != G_IO_ERROR) {
        return std::errc::io_error;
    }
    switch (error->code) {
        case G_IO_ERROR_NOT_FOUND:
            return std::errc::no_such_file_or_directory;
        case G_IO_ERROR_PERMISSION_DENIED:
            return std::errc::permission_denied;
        case G_IO_ERROR_NOT_SUPPORTED:
            return std::errc::not_supported;
        default:
            return std::errc::io_error;
    }
}

}  // namespace

void moveToTrash(const std::filesystem::path& path) {
    // The local implementation directly: the default one may load desktop modules that talk to
    // a session bus, which a service or a test run does not have.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) {
        return;
    }
    const std::string reason = error != nullptr ? error->message : "unknown error";
    const std::errc code = error != nullptr ? trashErrorCode(error) : std::errc::io_error;
    if (error != nullptr) {
        g_error_free(error);
    }
    throw FileError("Could not move " + path.string() + " to the Trash: " + reason, path,
                    std::make_error_code(code));
}

}  // namespace tovin::files
