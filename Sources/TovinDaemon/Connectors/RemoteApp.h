#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/AppConnection.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A remote app spoken to with the Model Context Protocol over HTTP(S): JSON-RPC messages, one
// POST each, answered with a JSON body or an event stream. Lists the app's tools and calls them.
//
// Authorisation comes from a token source asked before every request: `refresh` true asks for a
// new token after the app refused the last one (one retry per request). With a fixed key the
// source always gives that key; with none, no request carries "Authorization".
//
// Threads: any thread, several calls at once. The state (session id, next request id, whether
// the handshake is done) sits behind one mutex that is never held across a request or the token
// source; two first calls that overlap may both run the handshake.
// Cancellation: every call takes the task's stop token; the HTTP client's Cancelled-kind error
// (or the token source's) ends it. Errors: AppError as the cases below say; transport failures
// as HttpError; the token source's own errors unchanged.
//
// What an app's answer may cost: a whole answer (a JSON body, or everything an event stream sends
// until the answer arrives) of more than maxReplyBytes, or one event of more than maxEventBytes,
// fails with AppError tooLarge; a message nested deeper than the JSON codec's bound fails with
// AppError badReply.
class RemoteApp : public AppConnection {
  public:
    using TokenSource =
        std::function<std::optional<std::string>(bool refresh, std::stop_token stop)>;

    static constexpr std::string_view protocolVersion = "2025-06-18";
    static constexpr std::size_t errorTextKept = 300;
    static constexpr std::size_t maxReplyBytes = 16u << 20;  // 16 MiB
    static constexpr std::size_t maxEventBytes = 4u << 20;   // 4 MiB
    static constexpr std::string_view emptySchema = R"({"type":"object","properties":{}})";

    // `client` is the session all requests go through (its address policy, trust and overall
    // time-out stay; without an overall time-out, CallLimits::remoteApp holds); redirects are never
    // followed, since every exchange is a POST.
    RemoteApp(Url url, const HttpClient& client, TokenSource authorize);
    RemoteApp(Url url, std::optional<std::string> key, const HttpClient& client);

    // The options of the connectors' own client: any address (people run their own servers),
    // the remote app's limits of CallLimits (without a byte, and overall), and a GET follows
    // redirects only to https.
    static HttpClient::Options connectorOptions();

    std::vector<AppToolInfo> listTools(std::stop_token stop) override;
    std::string call(const std::string& tool, const std::string& arguments,
                     std::stop_token stop) override;
    // Sends nothing; the session stays as it is.
    void close() noexcept override {}

    // The session id the app named last.
    std::optional<std::string> sessionId() const;

    // The reply message for request `id` in a whole body: a body that is one JSON object is the
    // message whatever its id; otherwise the first "data:" line (lines end at CR, LF or CR LF)
    // holding an object with that id. Such a message nested deeper than the JSON codec's bound
    // throws AppError badReply.
    static std::optional<Json> message(std::string_view body, std::int64_t id);
    // The text of a tool result: its text items joined by line feeds, else its structured
    // content as JSON text, else nothing.
    static std::string text(const Json& result);
    static std::optional<AppToolInfo> tool(const Json& entry);

  private:
    struct Reply;

    void start(std::stop_token stop);
    Json request(const std::string& method, const Json& params, std::stop_token stop,
                 bool afterLostSession = false);
    void notify(const std::string& method, std::stop_token stop);
    Reply post(const std::string& body, std::optional<std::int64_t> id, std::stop_token stop);
    Reply post(const std::string& body, std::optional<std::int64_t> id, bool refresh,
               std::stop_token stop);

    const Url url_;
    const HttpClient client_;
    const TokenSource authorize_;

    mutable std::mutex mutex_;
    std::optional<std::string> sessionId_;
    std::int64_t nextId_ = 1;
    bool started_ = false;
};

}  // namespace tovin
