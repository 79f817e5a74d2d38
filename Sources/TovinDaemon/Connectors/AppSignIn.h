#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinDaemon/Connectors/AppSignInClient.h"
#include "TovinDaemon/Connectors/AppTokens.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/JsonFwd.h"

// Signing the person in to a remote app with OAuth 2: the authorization server found from the
// app's address, Tovin registered as a public client when no client is given, the
// authorization-code grant with PKCE (S256) through the person's browser and a loopback
// redirect, and the token and refresh requests, every one naming the app as the resource.
//
// Endpoints that the metadata names are taken only when they are https: the code, the verifier
// and a client secret never travel in clear, and nothing but a web page reaches the browser.
// Stateless; any thread. Errors: AppError, the HTTP client's and the callback listener's.
namespace tovin::AppSignIn {

// Where and how to sign in.
struct Server {
    Url authorization;
    Url token;
    std::optional<Url> registration = std::nullopt;
    std::vector<std::string> scopes{};

    friend bool operator==(const Server&, const Server&) = default;
};

// Shows the authorization address to the person (their browser).
using Open = std::function<void(const Url& address, std::stop_token stop)>;

inline constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
inline constexpr std::string_view notFound = "Couldn\u2019t find where to sign in to this app";

AppTokens signIn(const Url& to, const std::optional<Client>& client, const HttpClient& session,
                 const Open& open, Clock::Duration timeout, Clock& clock, std::stop_token stop);

// One form-encoded token request.
AppTokens exchange(const std::map<std::string, std::string>& fields, const Url& at,
                   const std::string& clientID, const std::string& resource,
                   const HttpClient& session, const std::optional<AppTokens>& previous,
                   std::stop_token stop);
AppTokens refresh(const AppTokens& tokens, const HttpClient& session, std::stop_token stop);
// Dynamic client registration; the new client id.
std::string registerClient(const Url& at, const std::string& redirect, const HttpClient& session,
                           std::stop_token stop);

// The form body of a token request: fields by name, values percent-encoded.
std::string formBody(const std::map<std::string, std::string>& fields);
// The authorization address: the endpoint's own query first, then the sign-in's items.
Url authorizationAddress(const Url& endpoint,
                         const std::vector<std::pair<std::string, std::string>>& items);

std::string randomString(std::size_t length);
std::string challenge(std::string_view verifier);
std::string base64URL(std::string_view bytes);

// Discovery of the authorization server for an app's address.
Server discover(const Url& server, const HttpClient& session, std::stop_token stop);
std::optional<Url> resourceMetadata(std::string_view header);
std::vector<std::string> wellKnown(std::string_view suffix, const Url& address);
// One metadata document: a GET answered 200 with a JSON object.
Json json(const std::string& address, const HttpClient& session, std::stop_token stop);

}  // namespace tovin::AppSignIn
