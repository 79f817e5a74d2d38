#include "TovinDaemon/Connectors/ConnectorSecrets.h"

#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/AppName.h"
#include "TovinDaemon/Connectors/AppSignIn.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

std::string connectorService(const std::string& connector) {
    return "Tovin connector " + connector;
}

}  // namespace

ConnectorSecrets::ConnectorSecrets(Keychain& keychain) : keychain_(keychain) {}

ConnectorSecrets& ConnectorSecrets::shared() {
    static ConnectorSecrets secrets(Keychain::standard());
    return secrets;
}

std::optional<std::string> ConnectorSecrets::load(const std::string& connector,
                                                  const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto key = std::make_pair(connector, name);
    if (const auto found = values_.find(key); found != values_.end()) {
        return found->second;
    }
    std::optional<std::string> read = keychain_.read(connectorService(connector), name);
    if (read) {
        read = text::repairUtf8(*read);
    } else if (!keychain_.lastProblem().empty()) {
        return std::nullopt;  // not remembered: the keyring may unlock later
    }
    values_[key] = read;
    return read;
}

bool ConnectorSecrets::save(const std::string& connector, const std::string& name,
                            const std::string& value) {
    {
        std::lock_guard lock(mutex_);
        values_[{connector, name}] = value;
    }
    return keychain_.save(value, connectorService(connector), name);
}

void ConnectorSecrets::remove(const std::string& connector, const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        values_[{connector, name}] = std::nullopt;
    }
    keychain_.remove(connectorService(connector), name);
}

SignedInApps::SignedInApps(ConnectorSecrets& secrets, HttpClient session)
    : secrets_(secrets), session_(std::move(session)) {}

std::optional<AppTokens> SignedInApps::tokens(const std::string& connector) {
    const std::optional<std::string> stored = secrets_.load(connector, secretName);
    if (!stored) {
        return std::nullopt;
    }
    try {
        return decodeJsonText<AppTokens>(*stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SignedInApps::save(const AppTokens& tokens, const std::string& connector) {
    std::string text;
    try {
        text = dumpJson(encodeJson(tokens));
    } catch (const std::exception&) {
        return false;
    }
    return secrets_.save(connector, secretName, text);
}

std::string SignedInApps::signInMessage(const std::string& connector) {
    return "Sign in to " + appName(connector) + " in Settings, Plugins";
}

std::optional<std::string> SignedInApps::accessToken(const std::string& connector, bool refresh,
                                                     std::stop_token stop) {
    const std::optional<AppTokens> seen = tokens(connector);
    if (!seen) {
        throw AppError::failed(signInMessage(connector));
    }
    if (!refresh && !seen->isExpired()) {
        return seen->accessToken;
    }
    return refreshing_.run(
        connector,
        [&] {
            const std::optional<AppTokens> current = tokens(connector);
            if (!current) {
                throw AppError::failed(signInMessage(connector));
            }
            // Another task refreshed while this one waited: its token is the one to use.
            if (current->accessToken != seen->accessToken && !current->isExpired()) {
                return current->accessToken;
            }
            const AppTokens renewed = AppSignIn::refresh(*current, session_, stop);
            save(renewed, connector);
            return renewed.accessToken;
        },
        stop);
}

}  // namespace tovin
