#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

// One level of a folder as the folder tree shows it: what the folder holds, folders first, in the
// order a person expects names in (the current locale's, digits by value, case ignored), and how
// many more there are beyond the part that is shown. Plain file-system logic, no interface.
//
// Hidden items are never listed: a name that starts with "." and a name written on a line of the
// folder's ".hidden" file (the desktop's convention). Links are not followed: a link, also one to
// a folder, is listed as a file, so that opening a branch never leaves the folder it is in.
//
// Threads: any thread; `read` blocks on the file system and belongs off the main thread.
struct FolderListing {
    struct Entry {
        Url url;  // a folder's ends with "/"
        bool isFolder = false;

        const Url& id() const { return url; }
        std::string name() const { return url.lastPathComponent(); }

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries;  // at most the limit asked for, in display order
    std::size_t more = 0;        // the visible items beyond `entries`

    // The folder's immediate contents, the first `limit` of them in `entries`. None when the
    // folder cannot be listed (missing, not a folder, no permission).
    static std::optional<FolderListing> read(const std::filesystem::path& folder,
                                             std::size_t limit);

    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

}  // namespace tovin
