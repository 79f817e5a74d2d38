#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

class AssistantDownloads;
class ConnectorSecrets;
class DictationTidying;
class HttpClient;
class Keychain;
class MainExecutor;
class OnlineAssistantKey;
class PrototypeStore;
class TextSize;
class UserDefaults;
class WebContext;

// What the settings window takes from the rest of the app; the app fills every member (see
// `standard`), tests give fakes. References and pointers must outlive the window.
struct SettingsServices {
    PrototypeStore* store = nullptr;
    // The store's main-thread executor: checks hand their outcomes back through it.
    std::shared_ptr<MainExecutor> main;
    std::shared_ptr<UserDefaults> defaults;
    TextSize* textSize = nullptr;
    // Web-search keys.
    Keychain* keychain = nullptr;
    // The memory server's key (connector "memory").
    ConnectorSecrets* secrets = nullptr;
    // The client the memory server check sends its request with.
    std::shared_ptr<const HttpClient> qdrantClient;
    // Where a trial web search goes and what it may reach.
    std::shared_ptr<const WebContext> web;
    // Runs a check off the main thread; the check posts its own outcome back to `main`. Checks
    // may overlap, so each needs a thread of its own (or the test's hand).
    std::function<void(std::function<void()>)> worker;
    // Opens a web address in the person's browser (ExternalOpen::url in the app).
    std::function<void(std::string_view)> openAddress;
    // Opens one of the app's windows by scene id ("memory").
    std::function<void(const std::string&)> openWindow;
    // Quits the app and opens it again (AppRestart::now in the app).
    std::function<void()> restart;
    // The dictation section's model download manager and tidier, and the speech locale.
    std::shared_ptr<AssistantDownloads> downloads;
    std::shared_ptr<DictationTidying> tidying;
    std::string speechLocale;
    // The command bar's key as this session has it, and the person's pick of another chord
    // (QuickEntry in the app). Absent: the stored chord, shown without a word on how it is had.
    std::function<CommandBarKey::Status()> commandBarKey;
    std::function<void(const std::string&)> chooseCommandBarKey;
    // Whether the desktop shows Tovin's tray icon (MenuBarLabel::trayAvailable in the app).
    std::function<bool()> trayShown;

    // ---- The Assistant part.
    // The online assistants' keys.
    OnlineAssistantKey* onlineKeys = nullptr;
    // The client the online check and the router's list go through.
    std::shared_ptr<const HttpClient> assistantClient;
    // Where the online check sends its request for these settings (their own address in the app;
    // tests point every service at a loopback server). Empty: `AssistantSettings::onlineBase`.
    std::function<std::optional<Url>(const AssistantSettings&)> onlineBase;
    // The wait between two tries of the online check; empty: the engine's own sleep.
    std::function<void(std::chrono::duration<double>, std::stop_token)> checkPause;
    // The bound of the assistant checks; empty: the models' own (tests make it small).
    std::optional<std::chrono::milliseconds> checkLimit;
    // Loads the router's list of assistants (blocking; run on the worker).
    std::function<std::vector<OpenRouterCatalog::Entry>()> loadCatalogue;
    // Opens a folder in the file manager (ExternalOpen::file in the app).
    std::function<void(const std::filesystem::path&)> openFolder;
    // The detailed trace: whether this is a release build, whether it is on, its switch and its
    // folder.
    struct TraceSwitch {
        std::function<bool()> isRelease;
        std::function<bool()> isOn;
        std::function<void(bool)> set;
        std::function<std::filesystem::path()> folder;
    } trace;
    // A local server app: the client for this computer, the start of its server when nothing
    // answers (the engine's own when empty), the desktop's app entries and the start of one by id.
    std::shared_ptr<const HttpClient> loopbackClient;
    LocalAssistantEngine::Starter localStarter;
    std::function<std::vector<DesktopEntries::ListedApp>()> listApps;
    std::function<bool(std::string_view)> launchApp;

    // ---- The Browser part: the link to the person's Chrome, probed (may block) and set up
    // (throws), and the extension's folder. Empty: ChromeExtension's own.
    std::function<ChromeExtension::Status()> chromeStatus;
    std::function<void()> chromeSetUp;
    std::function<std::optional<std::filesystem::path>()> chromeExtensionFolder;

    // The app's own: the standard defaults, keychain and connector secrets, a detached thread
    // per check, ExternalOpen for addresses, the shared text size, the running dictation's
    // tidier and the app's one download manager.
    static SettingsServices standard(PrototypeStore& store, std::shared_ptr<MainExecutor> main,
                                     std::function<void(const std::string&)> openWindow,
                                     std::shared_ptr<AssistantDownloads> downloads);
};

}  // namespace tovin
