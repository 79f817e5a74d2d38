#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Files/FileError.h"

// Writing and reading the person's own files. Everything Tovin keeps for the person (defaults,
// settings, the database's neighbours, traces, exports) goes through these, so that a crash or a
// full disk never leaves a half-written file behind and nothing is ever readable by other users.
//
// All functions may be called from any thread; they block on the file system and throw FileError.
namespace tovin::files {

// Replaces `path` with `bytes` so that readers see either the old content or the new one, never a
// mix: a temporary file in the same folder, created with `mode` from the start (never wider, even
// for an instant), is written, flushed to disk and renamed over `path`; the folder is then flushed
// too (best effort). The folder must exist. A symbolic link at `path` is replaced, not followed.
// The process umask still applies, so it can only narrow `mode`.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Writes a file that must not exist yet (for backups and copies that must never clobber
// anything). Throws FileError whose code() is std::errc::file_exists when the name is taken.
void createFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Makes `path` and every missing folder above it, each missing one 0700. Folders that already
// exist keep their mode. Throws FileError when a part of the path exists but is not a folder.
void createPrivateDirectories(const std::filesystem::path& path);

// Makes `path` a real folder (0700 when made) unless it is one: a symbolic link or any other
// non-folder in its place is removed first — the link itself, never what it points to — so that
// nothing written below `path` afterwards lands elsewhere. For folders that a program we run may
// have changed. The folder above must exist.
void makeRealDirectory(const std::filesystem::path& path);

// Appends `bytes` at the end of `path` in one write (O_APPEND: never into the middle of what
// another writer added), creating the file with `mode` and its missing folders 0700 first. For
// logs whose every line must stay whole; callers serialise their own writers.
void appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// What readFile reads at most unless told otherwise: far more than any file Tovin keeps for
// itself, far less than would hold up a start.
inline constexpr std::size_t readLimit = 64 * 1024 * 1024;

// The whole content of `path`, or nothing when there is no such file. Only a regular file is read
// (a link to one is followed), and never more than `mostBytes` of it: a folder throws FileError
// with std::errc::is_a_directory, a device, FIFO or socket std::errc::invalid_argument (opened
// without waiting for a writer, never read), and a longer file std::errc::file_too_large. Any
// other failure (no permission) throws FileError too: "missing" and "unreadable" are different
// answers and callers must not overwrite what they could not read.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t mostBytes = readLimit);

// A file Tovin could not use, kept beside it under "<name>.bad-<UTC time>" (then "-2", "-3"…),
// never over anything: `copyAside` writes the bytes read from `path` there (0600), `moveAside`
// renames `path` itself, whatever it is (a folder, a device, a link, which is moved, never what it
// points to). Both return the new path; both throw FileError.
std::filesystem::path copyAside(const std::filesystem::path& path, std::string_view bytes);
std::filesystem::path moveAside(const std::filesystem::path& path);

// Whether a failure means the disk (or the person's quota on it) is full.
bool isNoSpace(const std::error_code& code);

// The folder a file system is mounted on that holds `path` (or the nearest folder above it that
// exists), as a person reads it: "~" for the home folder, else the folder's own path.
std::string volumeName(const std::filesystem::path& path);

// Why a file could not be written, as the end of a sentence for the person: "there isn’t enough
// space on ~", "“~/.config/tovin/defaults.json” can’t be written" or the system's own words.
std::string writeProblem(const FileError& error);

}  // namespace tovin::files
