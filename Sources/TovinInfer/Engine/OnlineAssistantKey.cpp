#include "TovinInfer/Engine/OnlineAssistantKey.h"

#include "TovinCore/Settings/Keychain.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::optional<std::string> OnlineKeyCache::value(
    OnlineService service, const std::function<std::optional<std::string>()>& load) {
    std::lock_guard guard(lock_);
    if (auto it = values_.find(service); it != values_.end()) {
        return it->second;
    }
    auto loaded = load();
    values_[service] = loaded;
    return loaded;
}

bool OnlineKeyCache::exists(OnlineService service, const std::function<bool()>& ask) {
    std::lock_guard guard(lock_);
    if (auto it = values_.find(service); it != values_.end()) {
        return it->second.has_value();
    }
    if (auto it = present_.find(service); it != present_.end()) {
        return it->second;
    }
    bool answer = ask();
    present_[service] = answer;
    return answer;
}

void OnlineKeyCache::set(std::optional<std::string> value, OnlineService service) {
    std::lock_guard guard(lock_);
    present_[service] = value.has_value();
    values_[service] = std::move(value);
}

OnlineAssistantKey::OnlineAssistantKey(Keychain& keychain) : keychain_(keychain) {}

OnlineAssistantKey& OnlineAssistantKey::standard() {
    static OnlineAssistantKey keys(Keychain::standard());
    return keys;
}

std::string_view OnlineAssistantKey::account(OnlineService service) {
    if (service == OnlineService::openRouter) {
        return "OpenRouter";
    }
    return EnumCases<OnlineService>::names[static_cast<std::size_t>(service)];
}

std::optional<std::string> OnlineAssistantKey::readKeychain(OnlineService service) {
    auto data = keychain_.read(kService, account(service));
    if (!data) {
        return std::nullopt;
    }
    auto key = text::trimWhitespaceAndNewlines(text::repairUtf8(*data));
    if (key.empty()) {
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> OnlineAssistantKey::load(OnlineService service) {
    return cache_.value(service, [&] { return readKeychain(service); });
}

bool OnlineAssistantKey::exists(OnlineService service) {
    return cache_.exists(service, [&] { return keychain_.exists(kService, account(service)); });
}

bool OnlineAssistantKey::save(std::string_view key, OnlineService service) {
    std::string trimmed = text::trimWhitespaceAndNewlines(key);
    std::lock_guard guard(writes_);
    bool saved = keychain_.save(trimmed, kService, account(service));
    cache_.set(saved ? std::optional<std::string>(trimmed) : std::nullopt, service);
    return saved;
}

void OnlineAssistantKey::remove(OnlineService service) {
    std::lock_guard guard(writes_);
    cache_.set(std::nullopt, service);
    keychain_.remove(kService, account(service));
}

}  // namespace tovin
