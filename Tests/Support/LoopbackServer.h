#pragma once

#include "TovinPlatform/Http/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin::test {

// One request as the loopback server received it.
struct LoopbackRequest {
    std::string method;
    std::string path;     // without the query
    std::string target;   // the path with its query, as sent
    HttpHeaders headers;  // in name order, as cpp-httplib keeps them
    std::string body;

    bool operator==(const LoopbackRequest&) const = default;
};

// What the loopback server answers, and how it delivers it.
//
// A plain reply sends `body` at once. A reply with `pieces` sends them one after another, with
// `pause` before each piece but the first, each flushed to the socket as it is written, and
// then ends as `ending` says: complete, stall (send nothing more and keep the connection open
// until the server stops) or hang up (close the connection in the middle of the body).
//
// Pieces go out under a Content-Length (the sum of the pieces; one byte more when the reply
// does not complete), unless `chunked` is set. cpp-httplib compresses chunked replies of text
// and JSON types for clients that accept it, and its compressor holds the pieces back until the
// end, so keep `chunked` for event streams (which it never compresses).
struct LoopbackReply {
    enum class Ending { complete, stall, hangUp };

    int status = 200;
    std::string contentType = "text/plain";
    HttpHeaders headers;
    std::string body;
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};
    Ending ending = Ending::complete;
    bool chunked = false;

    static LoopbackReply text(std::string body, int status = 200);
    static LoopbackReply json(std::string body, int status = 200);
    // A "text/event-stream" reply: each event text (e.g. "data: hi\n\n") is one piece.
    static LoopbackReply events(std::vector<std::string> events,
                                std::chrono::milliseconds pause = {});
    // A steady trickle: the body in pieces of `pieceSize` bytes, `pause` apart.
    static LoopbackReply trickle(std::string body, std::size_t pieceSize,
                                 std::chrono::milliseconds pause);
    // Sends the start of a body, then nothing more until the server stops.
    static LoopbackReply stallAfter(std::string start);
    // Sends the start of a body, then closes the connection.
    static LoopbackReply hangUpAfter(std::string start);
    // A redirect to `location` (sent as it is: absolute or relative).
    static LoopbackReply redirect(std::string location, int status = 302);

    // Model servers that keep a caller waiting (chat completions, streamed): one that sends the
    // head of its stream and a keep-alive comment, then nothing until the server stops; and one
    // that writes a word every `pause` and never ends its reply.
    static LoopbackReply keepAlivesOnly();
    static LoopbackReply wordsForEver(std::chrono::milliseconds pause);
};

// An HTTP server on 127.0.0.1 (a free port) for tests that need a real peer: chat services,
// search providers, MCP and OAuth servers and the like. It listens from construction, serves
// on its own threads, and stops in its destructor (ending stalled and paused replies at once).
//
// Routes are matched exactly on method ("*" matches any) and path (the query is ignored);
// a request for no route gets 404. Each `reply` appends to its route's script: requests take
// the replies in order and the last one repeats. `on` gives a route a handler instead, for
// servers whose answer depends on the request. Route set-up is safe while serving; handlers run
// on the server's threads.
//
// With `tls`, the server speaks HTTPS with a fresh self-signed certificate for 127.0.0.1 and
// localhost (`certificatePem`), which a verifying client refuses unless told to trust it.
class LoopbackServer {
  public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

    struct Options {
        bool tls = false;
        // A fixed port to listen on (a stand-in server told its port); 0 picks a free one.
        int port = 0;
    };

    LoopbackServer();
    explicit LoopbackServer(Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by `path` ("https" with tls).
    std::string url(std::string_view path = "/") const;
    const std::string& certificatePem() const;

    LoopbackServer& reply(std::string method, std::string path, LoopbackReply reply);
    LoopbackServer& on(std::string method, std::string path, Handler handler);

    // Every request received so far, in arrival order.
    std::vector<LoopbackRequest> requests() const;
    std::size_t requestCount() const;
    // The requests for one path.
    std::vector<LoopbackRequest> requestsFor(std::string_view path) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tovin::test
