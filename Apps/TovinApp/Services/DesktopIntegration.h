#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// How Tovin appears in the desktop's menu: its desktop entry "app.tovin.Tovin.desktop", whose
// Exec names the program's full path, and the mascot as the hicolor icon "app.tovin.Tovin"
// (PNG from 16 to 256 pixels and SVG). `cmake --install` writes them into the prefix's share
// folder through the program `tovin-desktop-files`; an unpacked release writes them into the
// person's data folder at start.
//
// Threads: any (the icons are drawn into images, in the brand's one colour); the drawing needs
// no application object.
namespace DesktopIntegration {

inline constexpr std::string_view entryName = "app.tovin.Tovin.desktop";
inline constexpr std::string_view iconName = "app.tovin.Tovin";
inline constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The entry's text for `program`, its path quoted by the desktop-entry rules where needed.
std::string entryText(const std::filesystem::path& program);
// The mascot as an SVG document.
std::string iconSvg();

// Writes the entry for `program` and the icons under `share` (its "applications" and
// "icons/hicolor" folders). Throws on a file that cannot be written.
void write(const std::filesystem::path& share, const std::filesystem::path& program);

// For a release install only (the release marker beside `program`): when the person's entry
// is missing or names another program, writes the entry and icons into $XDG_DATA_HOME (else
// ~/.local/share). Returns true when it wrote. Failures are ignored: the app runs either way.
bool ensureForRelease(const std::filesystem::path& program);
bool ensure(const std::filesystem::path& program, const std::filesystem::path& dataHome);

// For any other run (a checkout's build, a test): when no entry for the app id is in the data
// home nor in any of the desktop's data folders ($XDG_DATA_DIRS), writes one for `program` and
// the icons into the data home, so that the desktop names the windows "Tovin", not by the app
// id. An entry already there (the person's, a prefix install's, even one that can't be read)
// stays as it is. Returns true when it wrote; failures are ignored.
bool ensureWhereMissing(const std::filesystem::path& program);
bool ensureWhereMissing(const std::filesystem::path& program, const std::filesystem::path& dataHome,
                        const std::vector<std::filesystem::path>& dataDirs);

}  // namespace DesktopIntegration
}  // namespace tovin
