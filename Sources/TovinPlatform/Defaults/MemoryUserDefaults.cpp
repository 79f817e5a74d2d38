#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/DefaultsCodec.h"

namespace tovin {

using nlohmann::json;

MemoryUserDefaults::MemoryUserDefaults() : MemoryUserDefaults(json::object()) {}

MemoryUserDefaults::MemoryUserDefaults(const json& arguments)
    : UserDefaults(arguments), values_(std::make_unique<json>(json::object())) {}

MemoryUserDefaults::~MemoryUserDefaults() = default;

std::optional<json> MemoryUserDefaults::load(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (const auto found = values_->find(key); found != values_->end()) {
        return *found;
    }
    return std::nullopt;
}

UserDefaults::StoreResult MemoryUserDefaults::store(const std::string& key, const json* value) {
    std::lock_guard lock(mutex_);
    const auto found = values_->find(key);
    if (value == nullptr) {
        if (found == values_->end()) {
            return {};
        }
        values_->erase(found);
        return {.changed = true, .failure = nullptr};
    }
    if (found != values_->end() && defaults_codec::sameValue(*found, *value)) {
        return {};
    }
    (*values_)[key] = *value;
    return {.changed = true, .failure = nullptr};
}

}  // namespace tovin
