#include "TovinComputer/Browser/ChromeExtension.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Text/HtmlEscape.h"

namespace fs = std::filesystem;

namespace tovin::ChromeExtension {
namespace {

constexpr std::string_view kExtensionStoreHost = "chromewebstore.google.com";

fs::path extensionConfigHome() {
    return AppPaths::current().config().parent_path();
}

std::string extensionOrigin(std::string_view id) {
    return "chrome-extension://" + std::string(id) + "/";
}

// The program on PATH (or as given, when it has a slash) that is an executable file.
std::optional<fs::path> extensionOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? std::optional(fs::path(name)) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = std::min(folders.find(':'), folders.size());
        const fs::path candidate = fs::path(std::string(folders.substr(0, colon))) / name;
        std::error_code error;
        if (!folders.substr(0, colon).empty() && fs::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        folders.remove_prefix(std::min(colon + 1, folders.size()));
    }
    return std::nullopt;
}

void extensionStart(const std::vector<std::string>& arguments) {
    const auto chrome = chromeApp();
    if (!chrome) {
        return;
    }
    try {
        ChildProcess::Options options;
        options.executable = chrome->program;
        options.arguments = arguments;
        options.newSession = true;
        ChildProcess browser(std::move(options));
        browser.release();
    } catch (const std::exception&) {
        // A browser that will not start leaves the set-up view as it was.
    }
}

fs::path extensionProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("/usr/bin") : program.parent_path();
}

}  // namespace

std::string storePage() {
    return "https://" + std::string(kExtensionStoreHost) + "/detail/tovin/" + std::string(storeID);
}

std::optional<Chrome> chromeApp() {
    const fs::path config = extensionConfigHome();
    for (const auto& [id, program, folder] :
         {std::tuple{"google-chrome", "google-chrome", "google-chrome"},
          std::tuple{"chromium", "chromium", "chromium"}}) {
        if (auto entry = DesktopEntries::find(id)) {
            const auto found = extensionOnPath(program);
            return Chrome{id, *entry, found.value_or(fs::path("/usr/bin") / program),
                          config / folder};
        }
    }
    return std::nullopt;
}

std::string browserName() {
    const auto chrome = chromeApp();
    return chrome && chrome->desktopId == "chromium" ? "Chromium" : "Chrome";
}

fs::path hostManifest() {
    const auto chrome = chromeApp();
    const fs::path userData = chrome ? chrome->userData : extensionConfigHome() / "google-chrome";
    return userData / "NativeMessagingHosts" / (std::string(hostName) + ".json");
}

bool isSetUp() {
    std::error_code error;
    return fs::symlink_status(hostManifest(), error).type() != fs::file_type::not_found && !error;
}

std::optional<fs::path> helperPath() {
    const fs::path helper = AppPaths::helper("tovin-bridge");
    std::error_code error;
    if (fs::is_regular_file(helper, error) && ::access(helper.c_str(), X_OK) == 0) {
        return helper;
    }
    return std::nullopt;
}

std::string manifestText(const fs::path& program) {
    nlohmann::ordered_json manifest;
    manifest["name"] = hostName;
    manifest["description"] = "Tovin";
    manifest["path"] = program.string();
    manifest["type"] = "stdio";
    // Ours last: no build of ours carries the store's identifiers.
    manifest["allowed_origins"] = {extensionOrigin(storeID), extensionOrigin(otherID),
                                   extensionOrigin(ownID)};
    return manifest.dump(2) + "\n";
}

void setUp(std::optional<fs::path> program) {
    const fs::path manifest = hostManifest();
    if (!program) {
        throw FileError("No such file: tovin-bridge", "tovin-bridge",
                        std::make_error_code(std::errc::no_such_file_or_directory));
    }
    files::createPrivateDirectories(manifest.parent_path());
    // Chrome reads the manifest as the person; nobody else needs it.
    files::writeAtomically(manifest, manifestText(*program), 0600);
}

void claim(std::optional<fs::path> program) {
    try {
        if (!isSetUp() || !program) {
            return;
        }
        const auto text = files::readFile(hostManifest());
        if (!text) {
            return;
        }
        const nlohmann::json manifest = tryParseJson(*text).value_or(nlohmann::json());
        if (!manifest.is_object()) {
            return;
        }
        if (auto path = manifest.find("path"); path != manifest.end() && path->is_string() &&
                                               path->get<std::string>() == program->string()) {
            return;
        }
        setUp(program);
    } catch (const std::exception&) {
    }
}

Status status(Clock& clock) {
    if (!chromeApp()) {
        return Status::noChrome;
    }
    if (!isSetUp()) {
        return Status::notSetUp;
    }
    return ChromeBridge::isAvailable(ChromeBridge::socketPath(), clock) ? Status::connected
                                                                        : Status::waiting;
}

void openChrome() {
    extensionStart({"--no-startup-window"});
}

void openChrome(const std::string& address) {
    extensionStart({address});
}

void showInChrome() {
    extensionStart({storePage()});
}

std::optional<fs::path> extensionFolder() {
    return extensionFolder(extensionProgramFolder());
}

std::optional<fs::path> extensionFolder(const fs::path& programFolder) {
    const std::string name(extensionFolderName);
    for (const fs::path& folder :
         {(programFolder / ".." / "share" / "tovin" / name).lexically_normal(),
          programFolder / name}) {
        std::error_code error;
        if (fs::is_regular_file(folder / "manifest.json", error)) {
            return folder;
        }
    }
    return std::nullopt;
}

fs::path setupPage() {
    return AppPaths::current().applicationSupport() / "Chrome setup.html";
}

std::string setupPageText(const fs::path& folder) {
    const std::string shown = text::htmlEscaped(folder.string());
    return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Add Tovin to Chrome</title>\n"
           "<style>body{font-family:system-ui,sans-serif;max-width:40em;margin:3em auto;"
           "line-height:1.5;padding:0 1em}code{user-select:all;background:#eee;padding:.2em .4em;"
           "border-radius:4px;word-break:break-all}li{margin:.6em 0}</style>\n</head>\n<body>\n"
           "<h1>Add Tovin to Chrome</h1>\n"
           "<p>Tovin’s extension lets Tovin work in tabs of its own in this browser, signed in "
           "as you.</p>\n<ol>\n"
           "<li>Open <code>chrome://extensions</code> in a new tab.</li>\n"
           "<li>Turn on <strong>Developer mode</strong> (top right).</li>\n"
           "<li>Click <strong>Load unpacked</strong> and choose this folder:<br><code>" +
           shown +
           "</code></li>\n</ol>\n"
           "<p>Tovin connects by itself once the extension is loaded. You can close this tab "
           "then.</p>\n</body>\n</html>\n";
}

void setUpAndShow(std::optional<fs::path> program, std::optional<fs::path> folder) {
    if (!folder) {
        throw FileError("No such file: " + std::string(extensionFolderName),
                        std::string(extensionFolderName),
                        std::make_error_code(std::errc::no_such_file_or_directory));
    }
    setUp(std::move(program));
    const fs::path page = setupPage();
    files::createPrivateDirectories(page.parent_path());
    files::writeAtomically(page, setupPageText(*folder), 0600);
    openChrome(Url::fromFilePath(page.string()).string());
}

}  // namespace tovin::ChromeExtension
