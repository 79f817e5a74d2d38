#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "TovinPlatform/Secrets/SecretStore.h"

namespace tovin::test {

// Secrets in memory, for unit tests of whatever keeps secrets. `failAdds` makes every add fail
// the way a locked keyring does, leaving what is stored alone.
class FakeSecretStore final : public SecretStore {
  public:
    std::optional<std::string> copy(std::string_view service, std::string_view account) override;
    bool contains(std::string_view service, std::string_view account) override;
    int add(std::string_view bytes, std::string_view service, std::string_view account) override;
    void erase(std::string_view service, std::string_view account) override;
    std::string lastProblem() const override;

    void setFailAdds(bool fail);
    // Every read fails the way a locked keyring does (nothing, and a problem sentence).
    void setFailReads(bool fail);
    std::size_t count() const;
    // How many times `copy` was called.
    std::size_t reads() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    bool failAdds_ = false;
    bool failReads_ = false;
    std::size_t reads_ = 0;
    std::string lastProblem_;
};

}  // namespace tovin::test
