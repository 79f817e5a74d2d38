#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

class HttpClient;
struct SettingsServices;

// The set-up of a model server that another app runs on this computer (Ollama, LM Studio,
// llama.cpp's server, vLLM or any OpenAI-compatible one): the app, the address, the model, the
// models the server offers, whether it answers, and a way to open the app when it does not. It
// edits the local-assistant record in place through its binding; saving the record is the owner's
// business.
//
// Look-ups of the server's models and the check run on the worker and hand their outcomes back
// through the main executor while the model lives; several may overlap, and each writes its own
// outcome when it ends, so the last to end wins. A look-up also runs 0.6 s (on the main
// executor's clock) after the record last changed; every change cancels the wait in progress.
//
// Threads: the main thread only, but for the worker's own jobs.
class LocalAssistantSetupModel {
  public:
    using App = LocalAssistant::App;

    struct Check {
        enum class Kind { failed, idle, checking, works, notRunning };
        Kind kind = Kind::idle;
        std::string text;  // failed only: the sentence, as shown
        static Check idle() { return {}; }
        static Check failed(std::string text) { return {Kind::failed, std::move(text)}; }
        friend bool operator==(const Check&, const Check&) = default;
    };

    struct Services {
        // The bound record: read, written, and told of its changes made elsewhere.
        std::function<LocalAssistant()> get;
        std::function<void(const LocalAssistant&)> set;
        std::function<ObserverList<>::Token(std::function<void()>)> observe;
        std::shared_ptr<MainExecutor> main;
        // Runs a look-up or a check off the main thread.
        std::function<void(std::function<void()>)> worker;
        // The client for servers on this computer (no proxy).
        std::shared_ptr<const HttpClient> client;
        // Starts the app's server when nothing answers; empty: the engine's own.
        LocalAssistantEngine::Starter starter;
        // The desktop's app entries, and the start of one by its id.
        std::function<std::vector<DesktopEntries::ListedApp>()> listApps;
        std::function<bool(std::string_view)> launchApp;
        // The check's bound (on the main executor's clock for the try still under way).
        std::chrono::milliseconds checkLimit = std::chrono::seconds(20);
    };

    static constexpr Clock::Duration lookAgainAfter = std::chrono::milliseconds(600);

    // Takes the settings window's services for the store's local-assistant record.
    static Services fromSettings(const SettingsServices& settings);

    // Starts with no models and an idle status, then looks the server up once and schedules the
    // look-again.
    explicit LocalAssistantSetupModel(Services services);
    ~LocalAssistantSetupModel();
    LocalAssistantSetupModel(const LocalAssistantSetupModel&) = delete;
    LocalAssistantSetupModel& operator=(const LocalAssistantSetupModel&) = delete;

    LocalAssistant local() const { return services_.get(); }
    // A new app takes its usual address and suggested model, forgets the models and the status,
    // and is looked up.
    void setApp(App app);
    void setAddress(std::string address);
    void setName(std::string name);

    // The models the server offered at the last successful look-up, sorted.
    const std::vector<std::string>& installed() const { return installed_; }
    const Check& check() const { return check_; }
    // The status line: "Checking…", "Works", "Ollama isn’t running" or the failure's sentence.
    std::string statusText() const;
    // "Check" is enabled while nothing runs and a model is named.
    bool canCheck() const;

    // Asks the server for its models.
    void find(std::function<void()> then = {});
    // Sends one short request to the model, as a task sends it; ends within the services'
    // checkLimit with what it saw: no answer, no first word, no end, or the server's error.
    void runCheck();

    // The app's desktop entry id while the server is not running and the desktop has one
    // (Ollama, LM Studio); none otherwise.
    std::optional<std::string> openableApp() const;
    // "Open Ollama".
    std::string openTitle() const;
    void openApp() const;

    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void edit(const std::function<void(LocalAssistant&)>& change);
    void recordChanged();
    void lookAgain();
    void found(std::vector<std::string> names);
    void changed() { observers_.notify(); }

    Services services_;
    std::vector<std::string> installed_;
    Check check_;
    // The status says the model list was answered with an error: a later list that comes clears it.
    bool listRefused_ = false;
    LocalAssistant last_;
    MainExecutor::Delayed wait_;
    ObserverList<> observers_;
    ObserverList<>::Token recordToken_;
    std::shared_ptr<LocalAssistantSetupModel*> alive_;
};

}  // namespace tovin
