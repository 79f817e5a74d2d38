#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Settings/MemorySettings.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinUI/Form/CheckState.h"

namespace tovin {

struct SettingsServices;

// The Memory part of the settings window: memory on or off, where it is kept (this computer or
// the person's Qdrant server), the server's address and key, a check that the server answers,
// and the facts remembered, with forgetting one or all. The place, server and key take effect at
// the next start; the check works on the values of the moment and changes nothing that runs.
//
// The check runs on the services' worker and hands its outcome back through the main executor,
// only while the model still exists. Checks are never cancelled; when two overlap, the one that
// ends last sets the status.
//
// Threads: the main thread only, but for the worker's own job.
class MemorySettingsModel {
  public:
    using Token = ObserverList<>::Token;

    // Reads whether a key is stored. Nothing runs until asked.
    explicit MemorySettingsModel(const SettingsServices& services);
    ~MemorySettingsModel();
    MemorySettingsModel(const MemorySettingsModel&) = delete;
    MemorySettingsModel& operator=(const MemorySettingsModel&) = delete;

    const MemorySettings& memory() const;
    void setEnabled(bool on);
    void setPlace(MemorySettings::Place place);
    void setServer(const std::string& server);
    // The place can be chosen only while memory is on; the server's section shows only while
    // memory is on and kept on a Qdrant server.
    bool placeEnabled() const { return memory().enabled; }
    bool showsServer() const;

    // The key row: "Saved in your keyring" with "Remove Key", or the masked field.
    bool hasKey() const { return hasKey_; }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    // Stores the typed key trimmed of white space and line breaks, then checks the server. A
    // blank key does nothing and stays typed. A key the keyring refuses stays typed, the row
    // tells so (`keyProblem`) and no check runs.
    void saveKey();
    void removeKey();
    const std::string& keyProblem() const { return keyProblem_; }

    const CheckState& check() const { return check_; }
    void runCheck();

    const std::vector<MemoryItem>& facts() const;
    void forget(const Uuid& id);
    // "Forget Everything…" asks first; the answer forgets every fact listed at that moment.
    bool confirmingForget() const { return confirmForget_; }
    void askToForgetEverything();
    void answerForgetEverything(bool forget);

    // Told after anything shown changed (settings, facts, key, check).
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void changed() { observers_.notify(); }
    void editMemory(const std::function<void(MemorySettings&)>& edit);

    const SettingsServices& services_;
    std::string key_;
    bool hasKey_ = false;
    std::string keyProblem_;
    CheckState check_;
    bool confirmForget_ = false;
    ObserverList<> observers_;
    std::vector<ObserverList<>::Token> storeTokens_;
    // Closures the worker posts hold it weakly: a late outcome after the page went does nothing.
    std::shared_ptr<MemorySettingsModel*> alive_;
};

}  // namespace tovin
