#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Concurrency/SystemClock.h"

// The person's own Chrome as Tovin uses it: the native-messaging host manifest that lets the
// browser start Tovin's bridge program for the Tovin extension, the extension's state for the
// set-up views, and starting the browser.
//
// On Linux the person's Chrome is Google Chrome when its desktop entry (google-chrome.desktop) is
// installed, else Debian's Chromium (chromium.desktop); the manifest lives in that browser's
// user-data folder under $XDG_CONFIG_HOME. Stateless apart from the manifest file; any thread may
// call anything. `status` and `openChrome` may take up to the bridge's two-second handshake.
namespace tovin::ChromeExtension {

enum class Status { noChrome, notSetUp, waiting, connected };

// The extension in the Chrome Web Store, and another build that may also use the host.
inline constexpr std::string_view storeID = "hgbmkecpjiadolfnhgbmkecpjiadolfn";
inline constexpr std::string_view otherID = "ndkfobjhmgepcailndkfobjhmgepcail";
// The build in Apps/TovinExtension/ (its id follows from the manifest's "key").
inline constexpr std::string_view ownID = "bkbckkhkdabmeckfidiegnkfaehfdcbo";
inline constexpr std::string_view hostName = "app.tovin.bridge";

// The extension's page in the Chrome Web Store.
std::string storePage();

// The browser that serves as the person's Chrome.
struct Chrome {
    std::string desktopId;          // "google-chrome" or "chromium"
    std::filesystem::path entry;    // its desktop entry
    std::filesystem::path program;  // what starts it
    std::filesystem::path userData;
};
std::optional<Chrome> chromeApp();
// The name the person knows that browser by: "Chromium" when only Chromium is installed, else
// "Chrome".
std::string browserName();

// NativeMessagingHosts/app.tovin.bridge.json in the user-data folder of the person's Chrome
// (Google Chrome's when neither is installed).
std::filesystem::path hostManifest();
// Any file at the manifest's place.
bool isSetUp();

// The bridge program shipped with the app, when it is an executable file.
std::optional<std::filesystem::path> helperPath();

// The manifest's text for `program`: pretty-printed, slashes as they are, the origins in order.
std::string manifestText(const std::filesystem::path& program);

// Writes the manifest for `program` (the app's own bridge program by default), replacing any
// file there. Throws FileError "No such file" when there is no bridge program, and the file
// system's failures.
void setUp(std::optional<std::filesystem::path> program = helperPath());

// At start-up: points an existing manifest at `program` when it names something else. Never
// creates a manifest, never fails.
void claim(std::optional<std::filesystem::path> program = helperPath());

// The state for the set-up views. While this app holds an open link to the person's Chrome, it
// counts as connected without a new connection (which would end that link).
Status status(Clock& clock = SystemClock::shared());

// Starts the person's Chrome in the background, detached from the app; never fails.
void openChrome();
// Opens `address` in a tab of the person's Chrome, detached from the app; never fails.
void openChrome(const std::string& address);
// Opens the extension's store page in the person's Chrome; never fails.
void showInChrome();

// The extension has no store entry on Linux: the person loads it unpacked, from the folder
// Apps/TovinExtension/, shipped with the app as tovin_extension/.
inline constexpr std::string_view extensionFolderName = "tovin_extension";
// The shipped folder for a program in `programFolder`: ../share/tovin/tovin_extension (an
// installed app), else tovin_extension beside the program (a build tree); none when neither holds
// a manifest.json. The first form uses the running program's folder.
std::optional<std::filesystem::path> extensionFolder();
std::optional<std::filesystem::path> extensionFolder(const std::filesystem::path& programFolder);

// The page that walks the person through loading the extension: "Chrome setup.html" in the app's
// data folder.
std::filesystem::path setupPage();
// The page's text for `folder`, the folder shown as plain text.
std::string setupPageText(const std::filesystem::path& folder);

// What "Add to Chrome" does: writes the host manifest for `program`, writes the set-up page (0600)
// naming `folder` and opens it in the person's Chrome. Throws FileError "No such file" when the
// bridge program or the extension folder is missing (nothing is written then), and the file
// system's failures; nothing is opened after a failure.
void setUpAndShow(std::optional<std::filesystem::path> program = helperPath(),
                  std::optional<std::filesystem::path> folder = extensionFolder());

}  // namespace tovin::ChromeExtension
