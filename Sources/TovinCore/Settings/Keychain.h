#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

class SecretStore;

// The system's secrets (online service keys, connector secrets and sign-in tokens, web-search
// keys) as items addressed by a service and an account text:
//   "Tovin online assistant" / the service          "Tovin web search" / the provider
//   "Tovin connector <name>" / the secret's name    "Tovin keychain check" / "check"
//
// Items live in the current store (the Secret Service). A second, older store may be given:
// items still there are found too and moved into the current store the first time they are read.
// Linux has no such older keychain, so the app gives none; the rule stays for the day one exists.
//
// Any thread; nothing throws. A failure reads as nothing or false, with its status in
// lastStatus() and a sentence in lastProblem() (a locked or missing keyring says so).
class Keychain {
  public:
    explicit Keychain(std::shared_ptr<SecretStore> current,
                      std::shared_ptr<SecretStore> older = nullptr);

    std::optional<std::string> read(std::string_view service, std::string_view account);
    bool exists(std::string_view service, std::string_view account);
    // Stores the bytes in one step, replacing the item; when that fails the old secret is still
    // there. True when stored.
    bool save(std::string_view bytes, std::string_view service, std::string_view account);
    // Removes the item from both stores; a missing item is not an error.
    void remove(std::string_view service, std::string_view account);

    // The status of the last add (a save, or the add of a move); 0 before any and on success.
    int lastStatus() const { return lastStatus_.load(); }
    // What the current store said about its last failure.
    std::string lastProblem() const;

    // The app's keychain over the Secret Service, made on first use.
    static Keychain& standard();

  private:
    std::shared_ptr<SecretStore> current_;
    std::shared_ptr<SecretStore> older_;
    std::atomic<int> lastStatus_{0};
};

}  // namespace tovin
