#include "TovinPlatform/Secrets/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <string>

#include "TovinLazy/secret.h"

namespace tovin {

namespace {

const SecretSchema* tovinSecretSchema() {
    static const SecretSchema schema = {
        "app.tovin.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Frees a GError on every path and turns it into a sentence.
class GErrorHolder {
  public:
    ~GErrorHolder() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }
    int code() const { return error_ != nullptr && error_->code != 0 ? error_->code : -1; }
    std::string sentence() const {
        if (error_ == nullptr) {
            return {};
        }
        return std::string("The keyring could not be used: ") +
               (error_->message != nullptr ? error_->message : "unknown error");
    }

  private:
    GError* error_ = nullptr;
};

}  // namespace

SecretServiceStore::~SecretServiceStore() {
    // A store never used never loaded the keyring's library, and has no connection to close.
    if (loaded_) {
        secret_service_disconnect();
    }
}

bool SecretServiceStore::load() {
    // The keyring's library is loaded at the first use of the keyring, not at the program's start.
    if (const char* failure = tovin_lazy_secret_load()) {
        remember(std::string("The keyring could not be used: ") + failure);
        return false;
    }
    std::lock_guard lock(mutex_);
    loaded_ = true;
    return true;
}

void SecretServiceStore::remember(std::string problem) {
    std::lock_guard lock(mutex_);
    lastProblem_ = std::move(problem);
}

std::string SecretServiceStore::lastProblem() const {
    std::lock_guard lock(mutex_);
    return lastProblem_;
}

std::optional<std::string> SecretServiceStore::copy(std::string_view service,
                                                    std::string_view account) {
    if (!load()) {
        return std::nullopt;
    }
    const std::string s(service);
    const std::string a(account);
    GErrorHolder error;
    SecretValue* value =
        secret_password_lookup_binary_sync(tovinSecretSchema(), nullptr, error.out(), "service",
                                           s.c_str(), "account", a.c_str(), nullptr);
    remember(error.sentence());
    if (value == nullptr) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes, length);
    secret_value_unref(value);
    return out;
}

bool SecretServiceStore::contains(std::string_view service, std::string_view account) {
    if (!load()) {
        return false;
    }
    const std::string s(service);
    const std::string a(account);
    GErrorHolder error;
    GList* found =
        secret_password_search_sync(tovinSecretSchema(), SECRET_SEARCH_NONE, nullptr, error.out(),
                                    "service", s.c_str(), "account", a.c_str(), nullptr);
    remember(error.sentence());
    const bool any = found != nullptr;
    g_list_free_full(found, g_object_unref);
    return any;
}

int SecretServiceStore::add(std::string_view bytes, std::string_view service,
                            std::string_view account) {
    if (!load()) {
        return -1;
    }
    const std::string s(service);
    const std::string a(account);
    const std::string label = s + " (" + a + ")";
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GErrorHolder error;
    const gboolean stored = secret_password_store_binary_sync(
        tovinSecretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, error.out(),
        "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(value);
    if (stored && !error.failed()) {
        remember({});
        return ok;
    }
    remember(error.failed() ? error.sentence() : "The keyring did not keep the secret.");
    return error.code();
}

void SecretServiceStore::erase(std::string_view service, std::string_view account) {
    if (!load()) {
        return;
    }
    const std::string s(service);
    const std::string a(account);
    GErrorHolder error;
    secret_password_clear_sync(tovinSecretSchema(), nullptr, error.out(), "service", s.c_str(),
                               "account", a.c_str(), nullptr);
    remember(error.sentence());
}

}  // namespace tovin
