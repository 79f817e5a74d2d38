#include "Support/LoopbackOAuthServer.h"

#include <openssl/sha.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/PercentEncoding.h"

namespace tovin::test {

struct LoopbackOAuthServer::State {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::string>>
        codes;  // code -> challenge, redirect
    std::string refreshToken;
    int issued = 0;
};

namespace {

std::string oauthChallengeOf(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string text =
        text::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    std::string out;
    for (const char c : text) {
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (!out.empty() && out.back() == '=') {
        out.pop_back();
    }
    return out;
}

LoopbackReply oauthError(std::string error) {
    return LoopbackReply::json(nlohmann::json{{"error", error}}.dump(), 400);
}

}  // namespace

std::map<std::string, std::string> LoopbackOAuthServer::decode(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find('&', at), text.size());
        const std::string item = text.substr(at, end - at);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos) {
            out.emplace(text::percentDecode(item.substr(0, equals), true).value_or("?"),
                        text::percentDecode(item.substr(equals + 1), true).value_or("?"));
        }
        at = end + 1;
    }
    return out;
}

LoopbackOAuthServer::LoopbackOAuthServer()
    : state_(std::make_shared<State>()), server_(LoopbackServer::Options{.tls = true}) {
    const std::string origin = server_.url("");
    const std::shared_ptr<State> state = state_;
    LoopbackReply refused = LoopbackReply::text("sign in first", 401);
    refused.headers.add("WWW-Authenticate",
                        "Bearer realm=\"mcp\", resource_metadata=\"" + origin + "/meta/resource\"");
    server_.reply("POST", "/mcp", refused);
    server_.reply("GET", "/meta/resource",
                  LoopbackReply::json(nlohmann::json{
                      {"resource", origin + "/mcp"},
                      {"authorization_servers", {origin}},
                      {"scopes_supported",
                       {"read", "write"}}}.dump()));
    server_.reply("GET", "/.well-known/oauth-authorization-server",
                  LoopbackReply::json(
                      nlohmann::json{{"issuer", origin},
                                     {"authorization_endpoint", origin + "/authorize?tenant=t1"},
                                     {"token_endpoint", origin + "/token"},
                                     {"registration_endpoint", origin + "/register"}}
                          .dump()));
    server_.on("POST", "/register", [](const LoopbackRequest& request) {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("redirect_uris")) {
            return LoopbackReply::json(R"({"error":"invalid_client_metadata"})", 400);
        }
        return LoopbackReply::json(R"({"client_id":"client-1"})", 201);
    });
    server_.on("GET", "/authorize", [state](const LoopbackRequest& request) {
        const std::size_t mark = request.target.find('?');
        auto query = decode(mark == std::string::npos ? "" : request.target.substr(mark + 1));
        std::lock_guard lock(state->mutex);
        const std::string code = "code-" + std::to_string(state->codes.size() + 1);
        state->codes[code] = {query["code_challenge"], query["redirect_uri"]};
        return LoopbackReply::redirect(query["redirect_uri"] + "?code=" + code +
                                       "&state=" + query["state"]);
    });
    server_.on("POST", "/token", [state](const LoopbackRequest& request) {
        auto form = decode(request.body);
        std::lock_guard lock(state->mutex);
        if (form["grant_type"] == "authorization_code") {
            const auto found = state->codes.find(form["code"]);
            if (found == state->codes.end() ||
                found->second.first != oauthChallengeOf(form["code_verifier"]) ||
                found->second.second != form["redirect_uri"]) {
                return oauthError("invalid_grant");
            }
            state->codes.erase(found);
        } else if (form["grant_type"] != "refresh_token" ||
                   form["refresh_token"] != state->refreshToken) {
            return oauthError("invalid_grant");
        }
        ++state->issued;
        state->refreshToken = "rt-" + std::to_string(state->issued);
        return LoopbackReply::json(nlohmann::json{
            {"access_token", "at-" + std::to_string(state->issued)},
            {"refresh_token", state->refreshToken},
            {"token_type", "Bearer"},
            {"expires_in", 3600}}.dump());
    });
}

std::vector<std::map<std::string, std::string>> LoopbackOAuthServer::fields(
    const std::string& path) const {
    std::vector<std::map<std::string, std::string>> out;
    for (const LoopbackRequest& request : server_.requestsFor(path)) {
        const std::size_t mark = request.target.find('?');
        out.push_back(
            decode(request.method == "GET"
                       ? (mark == std::string::npos ? "" : request.target.substr(mark + 1))
                       : request.body));
    }
    return out;
}

}  // namespace tovin::test
