#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Settings/OnlineService.h"

namespace tovin {

class Keychain;

// What this run has learned about the online keys, so the interface can ask whether a key exists
// as often as it redraws. Each operation runs whole under one lock, the keychain query included,
// so two first questions about one service never both reach the keychain.
class OnlineKeyCache {
  public:
    std::optional<std::string> value(OnlineService service,
                                     const std::function<std::optional<std::string>()>& load);
    bool exists(OnlineService service, const std::function<bool()>& ask);
    void set(std::optional<std::string> value, OnlineService service);

  private:
    std::mutex lock_;
    std::map<OnlineService, std::optional<std::string>> values_;  // guarded by lock_
    std::map<OnlineService, bool> present_;                       // guarded by lock_
};

// The person's key for each online service: one keychain item per service under the service
// "Tovin online assistant". Any thread. Save and delete run one at a time, keychain write and
// cache update together, so the cache and the keychain never disagree about a key.
class OnlineAssistantKey {
  public:
    static constexpr std::string_view kService = "Tovin online assistant";

    explicit OnlineAssistantKey(Keychain& keychain);
    // Over the app's keychain; made on first use.
    static OnlineAssistantKey& standard();

    std::optional<std::string> load(OnlineService service);
    // Whether a key is stored, without reading the secret unless it is already known.
    bool exists(OnlineService service);
    bool exists() { return exists(OnlineService::openRouter); }
    // Stores the key trimmed; false when the keychain refused it (the service then has no key).
    bool save(std::string_view key, OnlineService service);
    void remove(OnlineService service);

    static std::string_view account(OnlineService service);

  private:
    std::optional<std::string> readKeychain(OnlineService service);

    Keychain& keychain_;
    OnlineKeyCache cache_;
    std::mutex writes_;  // one save or delete at a time
};

}  // namespace tovin
