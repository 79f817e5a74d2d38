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
    std::optional<std::string> copy(std::string_view service, std::string_view account) override;
    bool contains(std::string_view service, std::string_view account) override;
    int add(std::string_view bytes, std::string_view service, std::string_view account) override;
    void erase(std::string_view service, std::string_view account) override;
    std::string lastProblem() const override;

  private:
    void remember(std::string problem);

    mutable std::mutex mutex_;
    std::string lastProblem_;  // guarded by mutex_
};

}  // namespace tovin
