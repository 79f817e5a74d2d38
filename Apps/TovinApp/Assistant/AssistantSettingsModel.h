#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinUI/Form/CheckState.h"

namespace tovin {

struct SettingsServices;

// What the Assistant part of the settings shows and does: who thinks (on this computer, online,
// another app), the online service with its address, key and assistant id, the backups, the
// reasoning level, the command sandbox, the troubleshooting switches and the way back to the
// welcome window. Every choice that belongs to the assistant record goes straight into the store's
// settings record (saved 0.3 s after the last change); keys go only to the keyring through
// `OnlineAssistantKey`, are never read back to be shown, and the typed one is emptied after a save.
//
// The connection check runs on the services' worker with the key, id, service and address of the
// moment it starts and hands its outcome back through the main executor, only while the model
// still exists. Checks are never cancelled: when two overlap, the one that ends last sets the
// status.
//
// Threads: the main thread only, but for the worker's own job.
class SilentAssistant;

// What a check says of a server that sent nothing back, or took the request and sent no word,
// within its bound: "<name> didn’t answer within 18 seconds".
std::string checkSilence(const std::string& name, const SilentAssistant& silent);

class AssistantSettingsModel {
  public:
    using Token = ObserverList<>::Token;
    // Where the connection check stands: idle, checking ("Checking…"), works ("Works") or failed
    // with its sentence.
    using Check = CheckState;

    // Reads whether the chosen service has a key.
    explicit AssistantSettingsModel(const SettingsServices& services);
    ~AssistantSettingsModel();
    AssistantSettingsModel(const AssistantSettingsModel&) = delete;
    AssistantSettingsModel& operator=(const AssistantSettingsModel&) = delete;

    // The sentence for a service's refusal with this HTTP status.
    static std::string reason(int status, OnlineService service);

    const AssistantSettings& assistant() const;

    // ---- Who thinks.
    AssistantMode mode() const { return assistant().mode(); }
    void setMode(AssistantMode mode);
    // Under the mode choice: what the mode means (online: where the task goes).
    std::string modeFooter() const;
    // Under the section of another app on this computer: how to get its server.
    std::string appFooter() const;

    // ---- Online assistant.
    OnlineService service() const { return assistant().service; }
    // Switches service (the id is remembered per service); the same service chosen again changes
    // nothing in the record. Either way the typed key, a key change and the status start over.
    void chooseService(OnlineService service);
    bool showsAddress() const { return service() == OnlineService::custom; }
    void setCustomURL(std::string address);
    // "OpenAI key".
    std::string keyLabel() const;
    std::string keyHint() const;
    // "Get a key at platform.openai.com"; none without a key page that has a host.
    std::optional<std::string> keyLink() const;
    void openKeyPage() const;
    std::string onlineFooter() const;

    bool hasKey() const { return hasKey_; }
    bool changingKey() const { return changingKey_; }
    // The key rows show the masked field while no key is stored or the person replaces it.
    bool showsKeyField() const { return !hasKey_ || changingKey_; }
    const std::string& keyDraft() const { return keyDraft_; }
    void setKeyDraft(std::string draft) { keyDraft_ = std::move(draft); }
    // Anything typed, blank text included: trimming is the key store's business.
    bool canSaveKey() const { return !keyDraft_.empty(); }
    // Stores the typed key; on success empties it, shows the saved form and checks at once. A key
    // the keyring refuses stays typed and nothing is shown.
    void saveKey();
    void changeKey();
    void cancelChange();
    // "Turn Off Online Assistant": removes the chosen service's key, nothing else.
    void turnOff();

    // ---- Which assistant.
    const std::string& model() const { return assistant().model; }
    void setModel(std::string model);
    // The id field's placeholder: the service's default id, else "Assistant id".
    std::string modelPlaceholder() const;
    bool showsSuggestions() const;
    // "Best" (cheap false) or "Cheaper" (cheap true) suggestions, in the service's order.
    std::vector<ModelSuggestion> suggestions(bool cheap) const;
    // The menu entry's text: "name — detail".
    static std::string suggestionTitle(const ModelSuggestion& suggestion);
    // Checked when its id is the typed id exactly (no default, no trimming).
    bool isChosen(const ModelSuggestion& suggestion) const;
    bool showsBrowseAll() const { return service() == OnlineService::openRouter; }
    bool showsBackups() const { return service() == OnlineService::openRouter; }
    const std::vector<std::string>& backups() const { return assistant().fallbacks; }
    // Removes every entry equal to `id`.
    void removeBackup(const std::string& id);
    std::string whichFooter() const;

    const Check& check() const { return check_; }
    bool canCheck() const;
    // Tries the stored key (or the typed, unsaved one) with the id and address in force. Ends
    // within checkLimit (the services' own in tests): the try itself says by nine tenths of it
    // whether nothing came back, the service took the request and sent no word, or it didn't
    // finish; a try still under way at the bound is said not to answer, and stopped.
    void runCheck();
    static constexpr std::chrono::seconds checkLimit{20};

    // ---- Reasoning and commands.
    void setReasoning(AssistantSettings::Reasoning reasoning);
    // "Wait for the first word": Automatic (0, labelled with the wait it means for the mode in
    // force) and the choices in seconds, labelled; the one in force.
    std::vector<std::pair<std::string, std::int64_t>> firstWordChoices() const;
    std::int64_t firstWordSeconds() const { return assistant().firstWordSeconds.value_or(0); }
    // 0 is Automatic: the stored value goes.
    void setFirstWordSeconds(std::int64_t seconds);
    bool commands() const { return assistant().commands; }
    void setCommands(bool on);
    // "tovin.commands.alwaysOnline"; the switch is greyed while commands are off and keeps its
    // value.
    bool commandsOnline() const;
    void setCommandsOnline(bool on);

    // ---- Troubleshooting.
    bool showsDetails() const;
    void setShowsDetails(bool on);
    bool showsTraceSwitch() const { return !release_; }
    bool tracing() const { return tracing_; }
    void setTracing(bool on);
    // Creates the trace folder (a failure aside) and opens it.
    void showTraceFolder() const;

    // Clears "onboardingDone" and opens the welcome window; every setting stays.
    void showWelcomeAgain();

    // Told after anything shown changed.
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void write(const std::function<void(AssistantSettings&)>& edit);
    void changed() { observers_.notify(); }

    const SettingsServices& services_;
    std::string keyDraft_;
    bool hasKey_ = false;
    bool changingKey_ = false;
    bool release_ = false;
    bool tracing_ = false;
    Check check_;
    ObserverList<> observers_;
    ObserverList<>::Token settingsToken_;
    ObserverList<>::Token keyToken_;
    std::shared_ptr<AssistantSettingsModel*> alive_;
};

}  // namespace tovin
