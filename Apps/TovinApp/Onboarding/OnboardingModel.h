#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinApp/Onboarding/ScreenControl.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HttpClient;
class OnlineAssistantKey;
class UserDefaults;

// The state behind the welcome window: which of its four pages shows, the online key being typed
// and its check against the chosen service, and the permissions Tovin asks for on this desktop —
// the microphone (a sound server that offers a capture source), accessibility (the desktop's
// accessibility bus switched on) and screen control, as this session offers it (ScreenControl).
//
// The model keeps no settings of its own: the assistant choice is the store's settings record, a
// key that passed its check goes to the keyring, and "onboardingDone" is the window's host's.
// The starting page is read once from "onboardingStep", which nothing writes.
//
// A key check, the keyring write after it and every permission probe run on the worker (each may
// block on the network, the keyring, the sound server or the session bus) and land on the main
// executor while the model lives. A second check while one runs is not refused: each records its
// own outcome, and the one that ends last decides.
//
// Threads: the main thread only (the executor's), but for the worker's own jobs.
class OnboardingModel {
  public:
    enum class Step { assistant = 0, permissions = 1, chrome = 2, sample = 3 };
    static constexpr int stepCount = 4;

    struct Services {
        // Required: the main thread's executor, the user defaults (the stored assistant, the
        // starting page) and the online keys.
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<UserDefaults> defaults;
        OnlineAssistantKey* keys = nullptr;
        // Runs a check or a probe off the main thread; a thread of its own each by default.
        std::function<void(std::function<void()>)> worker;
        // The client the key check goes through (a new one by default).
        std::shared_ptr<const HttpClient> client;
        // Where the check sends its request for these settings; empty: their `onlineBase`.
        std::function<std::optional<Url>(const AssistantSettings&)> onlineBase;
        // The wait between two tries of the check; empty: the engine's own sleep.
        std::function<void(std::chrono::duration<double>, std::stop_token)> checkPause;
        // Told after a key was stored (the app raises the store's key version).
        std::function<void()> keySaved;
        // Whether a sound server answers with a capture source (Microphone::requestAccess).
        std::function<bool()> microphone;
        // Whether the accessibility bus is on (accessibilityBusEnabled), and the consent that
        // switches it on and reads it back (enableAccessibilityBus).
        std::function<bool()> accessibility;
        std::function<bool()> enableAccessibility;
        // How this session lets Tovin click and type in apps (ScreenControl::read by default).
        std::function<ScreenControl()> screenControl;
    };

    static constexpr std::string_view noAddress = "Add the server\u2019s address (https://\u2026)";
    static constexpr std::string_view notSaved = "Couldn\u2019t save it in your keyring";

    // Reads the starting page, whether the stored service has a key, and starts one probe of
    // both permissions.
    explicit OnboardingModel(Services services);
    ~OnboardingModel();
    OnboardingModel(const OnboardingModel&) = delete;
    OnboardingModel& operator=(const OnboardingModel&) = delete;

    // The page for a stored "onboardingStep": 0 to 3 name a page, anything else the first.
    static Step startingStep(std::optional<std::int64_t> stored);

    Step step() const { return step_; }
    void setStep(Step step);
    const std::string& key() const { return key_; }
    void setKey(std::string key);
    bool hasKey() const { return hasKey_; }
    void setHasKey(bool hasKey);
    bool checking() const { return checking_; }
    // The last failed check or save, as it is shown.
    const std::optional<std::string>& keyProblem() const { return keyProblem_; }
    void setKeyProblem(std::optional<std::string> problem);
    bool changingKey() const { return changingKey_; }
    void setChangingKey(bool changing);
    bool microphoneGranted() const { return microphoneGranted_; }
    // The person asked, and no microphone answered: none is connected (there is no prompt to
    // refuse on this desktop). Cleared once one answers.
    bool microphoneMissing() const { return microphoneMissing_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool askedAccessibility() const { return askedAccessibility_; }
    const ScreenControl& screenControl() const { return screenControl_; }
    // Whether every permission this session lets Tovin ask for here is given (screen control
    // through the portal is asked by the desktop itself, the first time a task needs it).
    bool permissionsGiven() const;

    // Whether the online keys hold one for `service`.
    bool keyExists(OnlineService service) const;

    // Checks the typed key against the service and address of `settings` (a copy taken when the
    // person acts) and, when the service answers, stores it and moves on to the permissions page.
    // A blank key does nothing; an address that may not carry a key sends nothing.
    void saveKey(const AssistantSettings& settings);
    // Asks for the microphone: whether a sound server answers now.
    void requestMicrophone();
    // The person's consent: switches the accessibility bus on and reads it back.
    void requestAccessibility();
    // Nothing is stored per app on this desktop: asks again.
    void resetAccessibility();
    // Reads both states again without asking; nothing while a reading is under way.
    void refreshPermissions();

    // Told after anything shown changed.
    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void changed() { observers_.notify(); }
    void setMicrophone(bool granted);
    void setAccessibility(bool granted);
    void setScreenControl(const ScreenControl& control);

    Services services_;
    Step step_ = Step::assistant;
    std::string key_;
    bool hasKey_ = false;
    bool checking_ = false;
    std::optional<std::string> keyProblem_;
    bool changingKey_ = false;
    bool microphoneGranted_ = false;
    bool microphoneMissing_ = false;
    bool accessibilityGranted_ = false;
    bool askedAccessibility_ = false;
    ScreenControl screenControl_;
    bool refreshing_ = false;
    ObserverList<> observers_;
    std::shared_ptr<OnboardingModel*> alive_;
};

}  // namespace tovin
