#include "Support/FakeSecretStore.h"

namespace tovin::test {

std::optional<std::string> FakeSecretStore::copy(std::string_view service,
                                                 std::string_view account) {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (failReads_) {
        lastProblem_ = "The keyring is locked.";
        return std::nullopt;
    }
    lastProblem_.clear();
    const auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FakeSecretStore::contains(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    return items_.contains({std::string(service), std::string(account)});
}

int FakeSecretStore::add(std::string_view bytes, std::string_view service,
                         std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failAdds_) {
        lastProblem_ = "The keyring is locked.";
        return 36;
    }
    lastProblem_.clear();
    items_[{std::string(service), std::string(account)}] = std::string(bytes);
    return ok;
}

void FakeSecretStore::erase(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    items_.erase({std::string(service), std::string(account)});
}

std::string FakeSecretStore::lastProblem() const {
    std::lock_guard lock(mutex_);
    return lastProblem_;
}

void FakeSecretStore::setFailAdds(bool fail) {
    std::lock_guard lock(mutex_);
    failAdds_ = fail;
}

void FakeSecretStore::setFailReads(bool fail) {
    std::lock_guard lock(mutex_);
    failReads_ = fail;
}

std::size_t FakeSecretStore::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::size_t FakeSecretStore::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace tovin::test
