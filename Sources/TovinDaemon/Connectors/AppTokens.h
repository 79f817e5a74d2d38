#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a finished OAuth sign-in to a remote app leaves: the bearer token, what renews it without
// the person, and when it runs out. Kept as JSON text in the connector's keychain secret; the
// JSON form names the members as the fields are named, `expiresAt` as seconds since 2001-01-01
// (with fraction), absent optionals left out (a null reads as absent).
struct AppTokens {
    std::string accessToken;
    std::optional<std::string> refreshToken = std::nullopt;
    std::optional<Date> expiresAt = std::nullopt;
    std::string clientID;
    std::optional<std::string> clientSecret = std::nullopt;
    std::string tokenEndpoint;  // absolute address
    std::string resource;       // the app's MCP address, absolute

    // True when the token runs out within the next 60 seconds (or did already); never without
    // an expiry.
    bool isExpired(Date now = Date::now()) const;

    friend bool operator==(const AppTokens&, const AppTokens&) = default;
};

template <>
struct Codec<AppTokens> {
    static void encode(Json& out, const AppTokens& value, const CodecOptions& options);
    static AppTokens decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
