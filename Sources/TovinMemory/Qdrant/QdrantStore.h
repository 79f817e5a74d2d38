#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "TovinMemory/Store/VectorStore.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class HttpClient;

// The Qdrant store's own failures; callers choose their words.
class QdrantError : public Error {
  public:
    enum class Kind {
        http,      // a status outside 200–299 that the request does not accept (0: no HTTP reply)
        badPath,   // a request path that does not resolve against the server's address
        notLocal,  // a local store off 127.0.0.1/localhost, or a remote one without https
        untrusted  // the socket on the local port belongs to another user of this computer
    };

    static QdrantError http(int status, std::string body);
    static QdrantError badPath(std::string path);
    static QdrantError notLocal();
    static QdrantError untrusted(int port);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    // http: the first 300 bytes of the reply's body, each ill-formed sequence made U+FFFD.
    const std::string& body() const { return text_; }
    // badPath: the path.
    const std::string& path() const { return text_; }

    friend bool operator==(const QdrantError& a, const QdrantError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.text_ == b.text_;
    }

  private:
    QdrantError(Kind kind, int status, std::string text, const std::string& message)
        : Error(message), kind_(kind), status_(status), text_(std::move(text)) {}

    Kind kind_;
    int status_ = 0;
    std::string text_;
};

// The memory's points in a Qdrant server, over its REST interface: the local server that Tovin
// runs on 127.0.0.1 (collections "memories" and "episodes", guarded by the install's own key), or a
// server the person names, over https only, with an optional key (collections "tovin_memories"
// and "tovin_episodes", so they can share the server with other data).
//
// Each point is one Qdrant point: the lower-case id, the vector, and the payload "scope" (its
// key), "text" and "updated" (seconds since 1970). Redirects are never followed, so the key goes
// to the named server only. A copyable value; copies share the HTTP client.
//
// Threads: any, at once. Every operation is one or a few requests that block; a stop ends the
// request under way with the client's cancellation. Failures: QdrantError for statuses and
// paths; the client's HttpError for transport failures; DecodingError for a search or list reply
// that is not JSON; EncodingError for a vector or time that is not a finite number (nothing is
// sent).
class QdrantStore final : public VectorStore {
  public:
    // Run before every request of a local store: throws to refuse the server answering there.
    using TrustCheck = std::function<void()>;

    // The local server at http://127.0.0.1:<port>.
    static QdrantStore local(int port, std::shared_ptr<const HttpClient> client,
                             std::optional<std::string> apiKey = std::nullopt,
                             TrustCheck trust = {});
    // A local server at `base`; its host must be 127.0.0.1 or localhost (notLocal otherwise).
    static QdrantStore local(const std::optional<std::string>& base,
                             std::shared_ptr<const HttpClient> client,
                             std::optional<std::string> apiKey = std::nullopt,
                             TrustCheck trust = {});
    // A server the person names; only https (notLocal otherwise). An empty key is still sent.
    static QdrantStore remote(const std::string& server, std::optional<std::string> apiKey,
                              std::shared_ptr<const HttpClient> client);

    // One GET of "collections": passes on any 2xx.
    void check(std::stop_token stop) const;

    void prepare(int dimensions, std::stop_token stop) override;
    void upsert(const std::vector<VectorPoint>& points, Collection collection,
                std::stop_token stop) override;
    std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                  const MemoryScope& scope, std::size_t limit,
                                  std::stop_token stop) override;
    // Every point of the scope, page by page, newest first.
    std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope,
                                  std::stop_token stop) override;
    void remove(const std::vector<Uuid>& ids, Collection collection, std::stop_token stop) override;
    void recreate(Collection collection, int dimensions, std::stop_token stop) override;

    // The collection's name on the server.
    std::string name(Collection collection) const;
    // {"must":[{"key":"scope","match":{"value":<key>}}]}
    static nlohmann::json filter(const MemoryScope& scope);
    // True for a server the person named: what is remembered leaves this computer.
    bool isRemote() const { return !prefix_.empty(); }
    const std::string& base() const { return base_; }

  private:
    struct Reply {
        int status = 0;
        std::string body;
    };

    QdrantStore(std::string base, std::shared_ptr<const HttpClient> client,
                std::optional<std::string> apiKey, std::string prefix, TrustCheck trust);

    Reply call(const std::string& method, const std::string& path, const nlohmann::json* body,
               const std::set<int>& accepted, const std::stop_token& stop) const;
    void create(Collection collection, int dimensions, const std::stop_token& stop) const;

    std::string base_;
    std::shared_ptr<const HttpClient> client_;
    std::optional<std::string> apiKey_;
    std::string prefix_;
    TrustCheck trust_;
};

}  // namespace tovin
