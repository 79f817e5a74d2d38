#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinUI/Form/CheckState.h"

namespace tovin {

class Keychain;
struct SettingsServices;

// What the web-search settings and the key sheet show of one provider, as the person sees it.
// Constant; any thread.
namespace WebSearchTexts {
// "Parallel (default)", "Brave Search", …: a row of the "Search with" picker.
std::string pickerLabel(WebSearchProvider provider);
// "Brave Search key": the key field's title.
std::string keyLabel(WebSearchProvider provider);
// "Required" for a provider that cannot work without a key, else "Optional".
std::string placeholder(WebSearchProvider provider);
// "Get a key at api-dashboard.search.brave.com": the link to the provider's key page; none
// without a key page that has a host.
std::optional<std::string> keyLink(WebSearchProvider provider);
// The footer's lines: the provider's summary, then where searches go.
std::vector<std::string> footer(WebSearchProvider provider);
}  // namespace WebSearchTexts

// The web-search section: which provider answers the agent's searches, its key (stored, changed,
// removed), and a trial search. Keys go only to the keyring through WebSearchKey; a stored key is
// never read back to be shown. The provider lives in the store's settings record (saved 0.3 s
// after the last change).
//
// The trial search runs on the services' worker with the provider of the moment and hands its
// outcome back through the main executor, only while the model still exists; tries are never
// cancelled, and the one that ends last sets the status.
//
// Threads: the main thread only, but for the worker's own job.
class WebSearchSettingsModel {
  public:
    using Token = ObserverList<>::Token;
    // What the trial searches for: a question any provider answers, about the computer Tovin runs
    // on.
    static constexpr const char* trialQuery = "Linux desktop";
    static constexpr const char* trialObjective = "What is a Linux desktop?";

    // Shows the provider's keyring state (the first `refresh`).
    explicit WebSearchSettingsModel(const SettingsServices& services);
    ~WebSearchSettingsModel();
    WebSearchSettingsModel(const WebSearchSettingsModel&) = delete;
    WebSearchSettingsModel& operator=(const WebSearchSettingsModel&) = delete;

    WebSearchProvider provider() const;
    // Writes the choice; the section starts over for the new provider.
    void choose(WebSearchProvider provider);

    bool hasKey() const { return hasKey_; }
    bool changingKey() const { return changingKey_; }
    const std::string& keyDraft() const { return keyDraft_; }
    void setKeyDraft(std::string draft) { keyDraft_ = std::move(draft); }
    // The key row shows for a provider that takes a key; its saved form while a key is stored
    // and the person is not changing it.
    bool showsKeyRow() const;
    bool showsSavedForm() const { return hasKey_ && !changingKey_; }
    // "Save Key" is enabled while anything is typed (blank text included: the store refuses it).
    bool canSaveKey() const { return !keyDraft_.empty(); }
    // "No key yet: …" shows while a provider that needs a key has none.
    bool showsNoKeyNotice() const;
    // Set when the keyring refused a key that was not blank; cleared by `refresh`.
    const std::string& keyProblem() const { return keyProblem_; }

    const CheckState& check() const { return check_; }

    // Reads the keyring again and clears the typing, the change and the status.
    void refresh();
    // Stores the typed key; on success the row turns to its saved form and a trial starts. A
    // refused key stays typed, and no trial starts.
    void saveKey();
    void changeKey();
    void cancelChange();
    void removeKey();
    void tryIt();

    // Told after anything shown changed.
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void changed() { observers_.notify(); }

    const SettingsServices& services_;
    WebSearchProvider shown_;
    std::string keyDraft_;
    bool hasKey_ = false;
    bool changingKey_ = false;
    std::string keyProblem_;
    CheckState check_;
    ObserverList<> observers_;
    ObserverList<>::Token settingsToken_;
    ObserverList<>::Token keyToken_;
    std::shared_ptr<WebSearchSettingsModel*> alive_;
};

}  // namespace tovin
