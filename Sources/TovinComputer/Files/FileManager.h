#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The file-manager steps of the person's folders, over the system calls: nothing here follows a
// link it was not asked to, and nothing new ever replaces what is already at its name. Failures
// throw FileError; its text holds "already exists" when the name is taken and the system's
// "No such file or directory" when the source is missing.
namespace tovin::filemanager {

// Something is at `path` (a dangling link counts).
bool exists(const std::filesystem::path& path);
// `path` is a folder itself, not a link to one.
bool isFolder(const std::filesystem::path& path);

// Renames `from` to `to`, refusing a taken name; across file systems a copy, then the source
// removed.
void move(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a file, a link (as a link) or a whole folder to the new name `to`.
void copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Up to `limit` bytes of the regular file `path`; `size` gets its whole size. Anything but a
// regular file (a FIFO, a device, a folder) is a reading error, never a wait.
std::string readRegular(const std::filesystem::path& path, std::size_t limit,
                        std::uintmax_t* size = nullptr);

// Hands every block of the regular file `path` to `block` in order, never holding the whole
// file; returns the byte count. Same refusals as readRegular.
std::uintmax_t readBlocks(const std::filesystem::path& path,
                          const std::function<void(std::string_view)>& block);

// A FileError for `path`, worded by the system's reason `error` (an errno value).
[[noreturn]] void fail(const std::string& doing, const std::filesystem::path& path, int error);

}  // namespace tovin::filemanager
