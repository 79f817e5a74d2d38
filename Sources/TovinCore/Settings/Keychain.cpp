#include "TovinCore/Settings/Keychain.h"

#include "TovinPlatform/Secrets/SecretServiceStore.h"

namespace tovin {

Keychain::Keychain(std::shared_ptr<SecretStore> current, std::shared_ptr<SecretStore> older)
    : current_(std::move(current)), older_(std::move(older)) {}

std::optional<std::string> Keychain::read(std::string_view service, std::string_view account) {
    if (auto bytes = current_->copy(service, account)) {
        return bytes;
    }
    if (!older_) {
        return std::nullopt;
    }
    auto bytes = older_->copy(service, account);
    if (!bytes) {
        return std::nullopt;
    }
    const int status = current_->add(*bytes, service, account);
    lastStatus_ = status;
    if (status == SecretStore::ok) {
        older_->erase(service, account);
    }
    return bytes;
}

bool Keychain::exists(std::string_view service, std::string_view account) {
    if (current_->contains(service, account)) {
        return true;
    }
    return older_ && older_->contains(service, account);
}

bool Keychain::save(std::string_view bytes, std::string_view service, std::string_view account) {
    // Deleting first would lose the secret whenever the add then fails (a locked keyring).
    const int status = current_->add(bytes, service, account);
    lastStatus_ = status;
    if (status != SecretStore::ok) {
        return false;
    }
    // An older copy must not come back by a later move.
    if (older_) {
        older_->erase(service, account);
    }
    return true;
}

void Keychain::remove(std::string_view service, std::string_view account) {
    if (older_) {
        older_->erase(service, account);
    }
    current_->erase(service, account);
}

std::string Keychain::lastProblem() const {
    return current_->lastProblem();
}

Keychain& Keychain::standard() {
    static Keychain keychain(std::make_shared<SecretServiceStore>());
    return keychain;
}

}  // namespace tovin
