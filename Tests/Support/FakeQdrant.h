#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"

namespace tovin::test {

// A Qdrant server in miniature for the memory's tests, on a LoopbackServer, in Qdrant's
// documented REST shapes. Replies are {"result": …, "status": "ok", "time": …}; failures
// {"status": {"error": …}, "time": …}. It models:
// - GET /readyz ("all shards are ready");
// - GET collections; GET, PUT (vectors.size, distance) and DELETE collections/N, with 404 for a
//   missing collection and 400 for one that exists; PUT collections/N/index;
// - PUT collections/N/points (400 for a vector of another size), POST …/points/delete,
//   …/points/search (cosine, the "scope" match filter, limit) and …/points/scroll (id order,
//   "limit", "offset", "next_page_offset", with_vector);
// - with a key, 401 for a request without "api-key" and 403 for a wrong one (/readyz needs none).
// Collection names are those of the memory (with and without "tovin_"); everything is kept in
// memory. Thread-safe.
class FakeQdrant {
  public:
    struct Options {
        std::optional<std::string> apiKey;
        std::string basePath;  // e.g. "/a": every route is served below it
        int port = 0;          // 0: a free one
    };

    FakeQdrant();
    explicit FakeQdrant(Options options);

    LoopbackServer& server() { return server_; }
    // The server's address with the base path and a final slash.
    std::string url() const;
    int port() const { return server_.port(); }

    // ---- For the test ----
    bool hasCollection(const std::string& name) const;
    std::optional<int> vectorSize(const std::string& name) const;
    std::size_t pointCount(const std::string& name) const;
    // The stored point objects of a collection, in id order.
    std::vector<nlohmann::json> points(const std::string& name) const;

  private:
    struct Stored {
        int size = 0;
        std::map<std::string, nlohmann::json> points;  // by id
    };

    LoopbackReply handle(const std::string& collection, const std::string& action,
                         const LoopbackRequest& request);

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, Stored> collections_;
    LoopbackServer server_;
};

}  // namespace tovin::test
