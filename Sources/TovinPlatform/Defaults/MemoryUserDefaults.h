#pragma once

#include <memory>
#include <mutex>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

// User defaults that live only as long as the object: for tests and for runs that must leave
// nothing behind. Never fails to keep a change.
class MemoryUserDefaults final : public UserDefaults {
  public:
    MemoryUserDefaults();
    // `arguments`: the argument domain, as made by parseLaunchArguments.
    explicit MemoryUserDefaults(const nlohmann::json& arguments);
    ~MemoryUserDefaults() override;

  protected:
    std::optional<nlohmann::json> load(const std::string& key) const override;
    StoreResult store(const std::string& key, const nlohmann::json* value) override;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<nlohmann::json> values_;  // an object; guarded by mutex_
};

}  // namespace tovin
