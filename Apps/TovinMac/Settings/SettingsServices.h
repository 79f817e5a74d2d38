#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovin {

class AssistantDownloads;
class ConnectorSecrets;
class DictationTidying;
class HttpClient;
class Keychain;
class MainExecutor;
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

    // The app's own: the standard defaults, keychain and connector secrets, a detached thread
    // per check, ExternalOpen for addresses, the shared text size, the running dictation's
    // tidier and the app's one download manager.
    static SettingsServices standard(PrototypeStore& store, std::shared_ptr<MainExecutor> main,
                                     std::function<void(const std::string&)> openWindow,
                                     std::shared_ptr<AssistantDownloads> downloads);
};

}  // namespace tovin
