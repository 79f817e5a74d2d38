#include "TovinDaemon/Connectors/AppSignIn.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "TovinDaemon/Connectors/LoopbackCallback.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinLazy/crypto.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/PercentEncoding.h"

namespace tovin::AppSignIn {
namespace {

constexpr std::chrono::seconds kSignInTimeout{60};
constexpr std::string_view kSignInProbe =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"Tovin","version":"1"}}})";

HttpResponse signInSend(const HttpClient& session, HttpRequest request, std::stop_token stop) {
    request.idleTimeout = kSignInTimeout;
    try {
        return session.send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            throw Cancelled();
        }
        throw;
    }
}

// A metadata member that names an https address.
std::optional<Url> secureAddress(const Json& document, const char* member) {
    const auto found = document.find(member);
    if (found == document.end() || !found->is_string()) {
        return std::nullopt;
    }
    std::optional<Url> url = Url::parse(found->get<std::string>());
    if (!url || url->scheme() != "https" || url->host().empty()) {
        return std::nullopt;
    }
    return url;
}

std::string queryEncoded(std::string_view text) {
    return text::percentEncode(text, text::PercentEncodeSet::urlQueryValue());
}

}  // namespace

std::string randomString(std::size_t length) {
    // Rejection sampling: bytes at or above the largest multiple of 66 are drawn again.
    constexpr unsigned kLimit = 256 - 256 % alphabet.size();
    std::string out;
    out.reserve(length);
    unsigned char buffer[64];
    while (out.size() < length) {
        if (tovin_lazy_crypto_load() != nullptr || RAND_bytes(buffer, sizeof buffer) != 1) {
            throw AppError::failed("Couldn\u2019t make a random sign-in code");
        }
        for (const unsigned char byte : buffer) {
            if (byte < kLimit && out.size() < length) {
                out += alphabet[byte % alphabet.size()];
            }
        }
    }
    return out;
}

std::string base64URL(std::string_view bytes) {
    std::string text = text::base64Encode(bytes);
    std::string out;
    for (const char c : text) {
        if (c == '+') {
            out += '-';
        } else if (c == '/') {
            out += '_';
        } else if (c != '=') {
            out += c;
        }
    }
    return out;
}

std::string challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64URL(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<Url> resourceMetadata(std::string_view header) {
    constexpr std::string_view opening = "resource_metadata=\"";
    for (std::size_t at = header.find(opening); at != std::string_view::npos;
         at = header.find(opening, at + 1)) {
        const std::size_t start = at + opening.size();
        const std::size_t end = header.find('"', start);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        if (end > start) {
            return Url::parse(header.substr(start, end - start));
        }
    }
    return std::nullopt;
}

std::vector<std::string> wellKnown(std::string_view suffix, const Url& address) {
    if (address.scheme().empty() || address.host().empty()) {
        return {};
    }
    const bool literal6 = address.host().find(':') != std::string::npos;
    std::string base =
        address.scheme() + "://" + (literal6 ? "[" + address.host() + "]" : address.host());
    if (address.port()) {
        base += ":" + std::to_string(*address.port());
    }
    base += "/.well-known/" + std::string(suffix);
    std::string path = text::percentDecode(address.path()).value_or(address.path());
    const std::size_t first = path.find_first_not_of('/');
    path = first == std::string::npos ? std::string() : path.substr(first);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    std::vector<std::string> candidates;
    if (!path.empty()) {
        candidates.push_back(base + "/" + path);
    }
    candidates.push_back(base);
    std::vector<std::string> out;
    for (const std::string& candidate : candidates) {
        if (Url::parse(candidate)) {
            out.push_back(candidate);
        }
    }
    return out;
}

Json json(const std::string& address, const HttpClient& session, std::stop_token stop) {
    HttpRequest request{.url = address};
    request.headers.add("Accept", "application/json");
    const HttpResponse response = signInSend(session, request, stop);
    if (response.status != 200) {
        throw AppError::badReply();
    }
    Json document = parseJson(response.body);  // a parse error is that document's failure
    if (!document.is_object()) {
        throw AppError::badReply();
    }
    return document;
}

Server discover(const Url& server, const HttpClient& session, std::stop_token stop) {
    std::optional<Url> hint;
    try {
        HttpRequest probe{
            .method = "POST", .url = server.string(), .body = std::string(kSignInProbe)};
        probe.headers.add("Content-Type", "application/json");
        probe.headers.add("Accept", "application/json, text/event-stream");
        const HttpResponse reply = signInSend(session, probe, stop);
        if (const auto header = reply.headers.value("WWW-Authenticate")) {
            hint = resourceMetadata(*header);
            if (hint && hint->scheme() != "https") {
                hint.reset();
            }
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // No answer to the probe: the well-known addresses alone.
    }

    std::vector<std::string> candidates;
    if (hint) {
        candidates.push_back(hint->string());
    }
    for (std::string& candidate : wellKnown("oauth-protected-resource", server)) {
        candidates.push_back(std::move(candidate));
    }
    std::optional<Json> resource;
    for (const std::string& candidate : candidates) {
        try {
            resource = json(candidate, session, stop);
            break;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
        }
    }

    std::optional<Url> issuer;
    std::vector<std::string> scopes;
    if (resource) {
        if (const auto servers = resource->find("authorization_servers");
            servers != resource->end() && servers->is_array() && !servers->empty() &&
            std::all_of(servers->begin(), servers->end(),
                        [](const Json& entry) { return entry.is_string(); })) {
            issuer = Url::parse(servers->front().get<std::string>());
        }
        if (const auto supported = resource->find("scopes_supported");
            supported != resource->end() && supported->is_array() &&
            std::all_of(supported->begin(), supported->end(),
                        [](const Json& entry) { return entry.is_string(); })) {
            scopes = supported->get<std::vector<std::string>>();
        }
    }
    if (!issuer) {
        issuer = Url::parse((server.scheme().empty() ? std::string("https") : server.scheme()) +
                            "://" + server.host());
        if (!issuer) {
            throw AppError::badReply();
        }
    }
    std::vector<std::string> servers = wellKnown("oauth-authorization-server", *issuer);
    for (std::string& candidate : wellKnown("openid-configuration", *issuer)) {
        servers.push_back(std::move(candidate));
    }
    for (const std::string& candidate : servers) {
        Json document;
        try {
            document = json(candidate, session, stop);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            continue;
        }
        const std::optional<Url> authorization = secureAddress(document, "authorization_endpoint");
        const std::optional<Url> token = secureAddress(document, "token_endpoint");
        if (document.empty() || !authorization || !token) {
            continue;
        }
        return Server{*authorization, *token, secureAddress(document, "registration_endpoint"),
                      scopes};
    }
    throw AppError::failed(std::string(notFound));
}

std::string formBody(const std::map<std::string, std::string>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + name + "=" + queryEncoded(value);
    }
    return body;
}

Url authorizationAddress(const Url& endpoint,
                         const std::vector<std::pair<std::string, std::string>>& items) {
    std::string text = endpoint.string();
    const std::size_t fragment = text.find('#');
    const std::string tail = fragment == std::string::npos ? std::string() : text.substr(fragment);
    text = text.substr(0, fragment);
    std::string query;
    for (const auto& [name, value] : items) {
        query += (query.empty() ? "" : "&") + queryEncoded(name) + "=" + queryEncoded(value);
    }
    const bool hasQuery = endpoint.query().has_value();
    text += (hasQuery ? (endpoint.query()->empty() ? "" : "&") : "?") + query + tail;
    std::optional<Url> url = Url::parse(text);
    if (!url) {
        throw AppError::badReply();
    }
    return *url;
}

std::string registerClient(const Url& at, const std::string& redirect, const HttpClient& session,
                           std::stop_token stop) {
    const Json body{{"client_name", "Tovin"},
                    {"redirect_uris", {redirect}},
                    {"grant_types", {"authorization_code", "refresh_token"}},
                    {"response_types", {"code"}},
                    {"token_endpoint_auth_method", "none"}};
    HttpRequest request{.method = "POST", .url = at.string(), .body = body.dump()};
    request.headers.add("Content-Type", "application/json");
    const HttpResponse response = signInSend(session, request, stop);
    const Json reply = tryParseJson(response.body).value_or(Json());
    if (!response.isSuccess() || !reply.is_object() || !reply.contains("client_id") ||
        !reply["client_id"].is_string()) {
        throw AppError::failed("The app didn\u2019t accept Tovin");
    }
    return reply["client_id"].get<std::string>();
}

AppTokens exchange(const std::map<std::string, std::string>& fields, const Url& at,
                   const std::string& clientID, const std::string& resource,
                   const HttpClient& session, const std::optional<AppTokens>& previous,
                   std::stop_token stop) {
    HttpRequest request{.method = "POST", .url = at.string(), .body = formBody(fields)};
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    request.headers.add("Accept", "application/json");
    const HttpResponse response = signInSend(session, request, stop);
    Json reply = tryParseJson(response.body).value_or(Json());
    if (!reply.is_object()) {
        reply = Json::object();
    }
    if (const auto error = reply.find("error"); error != reply.end() && error->is_string()) {
        const auto description = reply.find("error_description");
        throw AppError::failed(description != reply.end() && description->is_string()
                                   ? description->get<std::string>()
                                   : error->get<std::string>());
    }
    if (response.status != 200) {
        throw AppError::http(response.status);
    }
    const auto access = reply.find("access_token");
    if (access == reply.end() || !access->is_string()) {
        throw AppError::http(502);
    }
    AppTokens tokens{.accessToken = access->get<std::string>(),
                     .clientID = clientID,
                     .tokenEndpoint = at.string(),
                     .resource = resource};
    if (const auto refreshToken = reply.find("refresh_token");
        refreshToken != reply.end() && refreshToken->is_string()) {
        tokens.refreshToken = refreshToken->get<std::string>();
    } else if (previous) {
        tokens.refreshToken = previous->refreshToken;
    }
    if (const auto expires = reply.find("expires_in");
        expires != reply.end() && expires->is_number()) {
        tokens.expiresAt = Date::now().adding(expires->get<double>());
    }
    return tokens;
}

AppTokens refresh(const AppTokens& tokens, const HttpClient& session, std::stop_token stop) {
    const std::optional<Url> endpoint = Url::parse(tokens.tokenEndpoint);
    if (!tokens.refreshToken || !endpoint) {
        throw AppError::http(401);
    }
    std::map<std::string, std::string> fields{{"grant_type", "refresh_token"},
                                              {"refresh_token", *tokens.refreshToken},
                                              {"client_id", tokens.clientID},
                                              {"resource", tokens.resource}};
    if (tokens.clientSecret) {
        fields["client_secret"] = *tokens.clientSecret;
    }
    AppTokens renewed =
        exchange(fields, *endpoint, tokens.clientID, tokens.resource, session, tokens, stop);
    renewed.clientSecret = tokens.clientSecret;
    return renewed;
}

AppTokens signIn(const Url& to, const std::optional<Client>& client, const HttpClient& session,
                 const Open& open, Clock::Duration timeout, Clock& clock, std::stop_token stop) {
    const Server server =
        client ? Server{client->authorization, client->token, std::nullopt, client->scopes}
               : discover(to, session, stop);
    const std::string verifier = randomString(64);
    const std::string state = randomString(24);
    LoopbackCallback callback(state, clock);  // stopped on every way out by its destructor
    const std::string redirect =
        "http://127.0.0.1:" + std::to_string(callback.port()) + "/callback";
    std::string clientID;
    if (client) {
        clientID = client->id;
    } else if (server.registration) {
        clientID = registerClient(*server.registration, redirect, session, stop);
    } else {
        throw AppError::failed("This app doesn\u2019t let new apps sign in yet");
    }
    std::vector<std::pair<std::string, std::string>> items{
        {"response_type", "code"},         {"client_id", clientID},
        {"redirect_uri", redirect},        {"code_challenge", challenge(verifier)},
        {"code_challenge_method", "S256"}, {"state", state},
        {"resource", to.string()},
    };
    if (!server.scopes.empty()) {
        std::string joined;
        for (const std::string& scope : server.scopes) {
            joined += (joined.empty() ? "" : " ") + scope;
        }
        items.emplace_back("scope", joined);
    }
    open(authorizationAddress(server.authorization, items), stop);
    const LoopbackCallback::Parameters answer = callback.wait(timeout, stop);
    const auto given = [&](const char* name) -> std::optional<std::string> {
        const auto found = answer.find(name);
        return found == answer.end() ? std::nullopt : std::optional(found->second);
    };
    if (given("state") != state || !given("code")) {
        throw AppError::failed(
            given("error_description")
                .value_or(given("error").value_or("Sign-in didn\u2019t finish")));
    }
    std::map<std::string, std::string> fields{
        {"grant_type", "authorization_code"}, {"code", *given("code")},
        {"redirect_uri", redirect},           {"client_id", clientID},
        {"code_verifier", verifier},          {"resource", to.string()}};
    if (client && client->secret) {
        fields["client_secret"] = *client->secret;
    }
    AppTokens tokens =
        exchange(fields, server.token, clientID, to.string(), session, std::nullopt, stop);
    tokens.clientSecret = client ? client->secret : std::nullopt;
    return tokens;
}

}  // namespace tovin::AppSignIn
