#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "TovinDaemon/Connectors/AppTokens.h"
#include "TovinPlatform/Concurrency/SingleFlight.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {

class Keychain;

// The connectors' secrets in the keychain — API keys for local programs, fixed keys of remote
// apps, signed-in tokens — one item each, service "Tovin connector " + the connector's name,
// account the secret's name, behind one cache for the process. A secret read once (found or
// found missing) is not read again until it is saved or removed here; a read that failed (a
// locked keyring) is not remembered, so the next use asks again.
//
// Threads: any; one lock serialises the cache, held across a keychain read so that two tasks
// asking for one missing secret cause one read.
class ConnectorSecrets {
  public:
    explicit ConnectorSecrets(Keychain& keychain);
    // Over Keychain::standard(), made on first use.
    static ConnectorSecrets& shared();

    std::optional<std::string> load(const std::string& connector, const std::string& name);
    // The value is served at once, whatever the keychain answers; true when the keychain kept it.
    bool save(const std::string& connector, const std::string& name, const std::string& value);
    void remove(const std::string& connector, const std::string& name);

    Keychain& keychain() { return keychain_; }

  private:
    Keychain& keychain_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> values_;
};

// The signed-in tokens of remote apps, kept as the secret "SIGN_IN" of their connector, and a
// usable access token for the MCP client: the stored one while it is fresh, else a refreshed one.
// One refresh at a time per connector; a task that waited for another's refresh uses its result
// (with rotating refresh tokens a second refresh would spend a used token).
//
// Threads: any. Errors: AppError (no tokens: "Sign in to <Name> in Settings, Plugins"), and
// whatever the refresh throws; the stored tokens then stay as they were.
class SignedInApps {
  public:
    static constexpr const char* secretName = "SIGN_IN";

    SignedInApps(ConnectorSecrets& secrets, HttpClient session);

    std::optional<AppTokens> tokens(const std::string& connector);
    // True when the keychain kept them (they are served to this process either way).
    bool save(const AppTokens& tokens, const std::string& connector);
    std::optional<std::string> accessToken(const std::string& connector, bool refresh,
                                           std::stop_token stop);

    // "Sign in to " + the name with each word capitalised + " in Settings, Plugins".
    static std::string signInMessage(const std::string& connector);

  private:
    ConnectorSecrets& secrets_;
    const HttpClient session_;
    SingleFlight<std::string, std::string> refreshing_;
};

}  // namespace tovin
