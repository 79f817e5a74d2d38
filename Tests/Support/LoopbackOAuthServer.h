#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Support/LoopbackServer.h"

namespace tovin::test {

// An OAuth authorization server with a protected MCP endpoint, over TLS on 127.0.0.1, for the
// sign-in tests: "/mcp" answers 401 naming its resource metadata ("/meta/resource"), which
// names this server as the issuer; the issuer's metadata ("/.well-known/oauth-authorization-
// server") gives "/authorize?tenant=t1", "/token" and "/register". "/authorize" redirects to the
// redirect address with a code and the state; "/token" checks the code, the redirect address
// and the PKCE verifier against the challenge, and rotates refresh tokens ("rt-1", "rt-2"…,
// access tokens "at-1"…, each for 3600 s). Trust `certificatePem()` to reach it.
class LoopbackOAuthServer {
  public:
    LoopbackOAuthServer();

    std::string url(const std::string& path = "/") const { return server_.url(path); }
    const std::string& certificatePem() const { return server_.certificatePem(); }
    LoopbackServer& server() { return server_; }

    // The form fields or query items of every request to `path`, in order.
    std::vector<std::map<std::string, std::string>> fields(const std::string& path) const;
    // The form (or query) of one request.
    static std::map<std::string, std::string> decode(const std::string& text);

  private:
    struct State;
    std::shared_ptr<State> state_;
    LoopbackServer server_;
};

}  // namespace tovin::test
