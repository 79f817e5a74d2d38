#pragma once

#include <mutex>

#include "TovinPlatform/Secrets/SecretStore.h"

namespace tovin {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet…) through libsecret: one item
// per service and account, with the attributes "service" and "account", in the default
// collection. A locked or missing keyring makes every call fail with a lastProblem() that says
// so; nothing is ever dropped silently. Calls block on the session bus.
class SecretServiceStore final : public SecretStore {
  public:
    SecretServiceStore() = default;
    // Drops libsecret's shared connection, so a later store connects afresh (to the bus in force
    // then).
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    std::optional<std::string> copy(std::string_view service, std::string_view account) override;
    bool contains(std::string_view service, std::string_view account) override;
    int add(std::string_view bytes, std::string_view service, std::string_view account) override;
    void erase(std::string_view service, std::string_view account) override;
    std::string lastProblem() const override;

  private:
    void remember(std::string problem);
    // Loads the keyring's library at the first use: false, with the reason remembered, when it
    // cannot be.
    bool load();

    mutable std::mutex mutex_;
    std::string lastProblem_;  // guarded by mutex_
    bool loaded_ = false;      // guarded by mutex_: the keyring's library was loaded for this store
};

}  // namespace tovin
