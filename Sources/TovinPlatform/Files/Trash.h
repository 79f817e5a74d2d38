#pragma once

#include <filesystem>

namespace tovin::files {

// Moves a file or a whole folder to the person's Trash, the freedesktop one that the desktop's
// file manager shows (for a file in the home folder: $XDG_DATA_HOME/Trash, with a ".trashinfo"
// record saying where it came from), so that nothing is deleted for good. A symbolic link is
// trashed itself, not what it points to.
//
// Blocks on the file system; may be called from any thread. Throws FileError with the system's
// reason when the item cannot be trashed (missing, not allowed, no Trash on its volume).
void moveToTrash(const std::filesystem::path& path);

}  // namespace tovin::files
