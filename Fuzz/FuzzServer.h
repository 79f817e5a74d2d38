#pragma once

// A loopback HTTP server for the fuzz targets whose readers fetch what they read: each request
// takes the next of the replies set for the run (in order; 404 once they are used up), its body
// sent whole or in pieces. One server per process, on 127.0.0.1 and a free port, serving on its
// own threads.

#include <httplib.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovin::fuzz {

struct FuzzReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::size_t piece = 0;  // 0: the body at once; else pieces of this size, chunked
};

class FuzzServer {
  public:
    static FuzzServer& shared() {
        static FuzzServer* server = new FuzzServer;  // serves until the process ends
        return *server;
    }

    // "http://127.0.0.1:<port>".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    void script(std::vector<FuzzReply> replies) {
        std::lock_guard lock(mutex_);
        replies_.assign(replies.begin(), replies.end());
    }

  private:
    FuzzServer() {
        const auto handler = [this](const httplib::Request&, httplib::Response& response) {
            FuzzReply reply;
            {
                std::lock_guard lock(mutex_);
                if (replies_.empty()) {
                    response.status = 404;
                    return;
                }
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
            response.status = reply.status;
            if (reply.piece == 0) {
                response.set_content(reply.body, reply.contentType);
                return;
            }
            auto body = std::make_shared<std::string>(std::move(reply.body));
            response.set_chunked_content_provider(
                reply.contentType,
                [body, piece = reply.piece](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    const std::size_t length = std::min(piece, body->size() - offset);
                    return sink.write(body->data() + offset, length);
                });
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Delete(".*", handler);
        server_.Patch(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens once bound: a request made before the loop runs waits for it.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<FuzzReply> replies_;
};

}  // namespace tovin::fuzz
