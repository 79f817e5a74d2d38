#include "Support/LoopbackServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tovin::test {

// ---- replies ----------------------------------------------------------------------------------

LoopbackReply LoopbackReply::text(std::string body, int status) {
    LoopbackReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

LoopbackReply LoopbackReply::json(std::string body, int status) {
    LoopbackReply reply = text(std::move(body), status);
    reply.contentType = "application/json";
    return reply;
}

LoopbackReply LoopbackReply::events(std::vector<std::string> events,
                                    std::chrono::milliseconds pause) {
    LoopbackReply reply;
    reply.contentType = "text/event-stream";
    reply.headers.add("Cache-Control", "no-cache");
    reply.pieces = std::move(events);
    reply.pause = pause;
    reply.chunked = true;
    return reply;
}

LoopbackReply LoopbackReply::trickle(std::string body, std::size_t pieceSize,
                                     std::chrono::milliseconds pause) {
    LoopbackReply reply;
    reply.contentType = "application/octet-stream";
    for (std::size_t at = 0; at < body.size(); at += std::max<std::size_t>(pieceSize, 1)) {
        reply.pieces.push_back(body.substr(at, pieceSize));
    }
    reply.pause = pause;
    return reply;
}

LoopbackReply LoopbackReply::stallAfter(std::string start) {
    LoopbackReply reply;
    reply.contentType = "application/octet-stream";
    reply.pieces = {std::move(start)};
    reply.ending = Ending::stall;
    return reply;
}

LoopbackReply LoopbackReply::hangUpAfter(std::string start) {
    LoopbackReply reply = stallAfter(std::move(start));
    reply.ending = Ending::hangUp;
    return reply;
}

LoopbackReply LoopbackReply::redirect(std::string location, int status) {
    LoopbackReply reply;
    reply.status = status;
    reply.headers.add("Location", std::move(location));
    return reply;
}

LoopbackReply LoopbackReply::keepAlivesOnly() {
    LoopbackReply reply = events({": keep-alive\n\n"});
    reply.ending = Ending::stall;
    return reply;
}

LoopbackReply LoopbackReply::wordsForEver(std::chrono::milliseconds pause) {
    // Far more words than any bound lets through, then no end either.
    LoopbackReply reply =
        events(std::vector<std::string>(
                   100'000, "data: {\"choices\":[{\"delta\":{\"content\":\"la \"}}]}\n\n"),
               pause);
    reply.ending = Ending::stall;
    return reply;
}

// ---- the server -------------------------------------------------------------------------------

namespace {

struct Route {
    std::string method;
    std::string path;
    std::vector<LoopbackReply> script;
    std::size_t next = 0;
    LoopbackServer::Handler handler;
};

// A self-signed P-256 certificate for 127.0.0.1 and localhost, valid from an hour ago for a day.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string pem;

    SelfSigned() {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        if (key == nullptr || certificate == nullptr) {
            throw std::runtime_error("cannot make a test certificate");
        }
        X509_set_version(certificate, X509_VERSION_3);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                                    "IP:127.0.0.1,DNS:localhost");
        if (names == nullptr || X509_add_ext(certificate, names, -1) != 1 ||
            X509_sign(certificate, key, EVP_sha256()) == 0) {
            X509_EXTENSION_free(names);
            throw std::runtime_error("cannot sign a test certificate");
        }
        X509_EXTENSION_free(names);
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, certificate);
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        pem.assign(data, static_cast<std::size_t>(length));
        BIO_free(out);
    }

    ~SelfSigned() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

}  // namespace

struct LoopbackServer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    std::string certificatePem;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<LoopbackRequest> received;

    // Waits for `pause`; false when the server began to stop meanwhile.
    bool sleep(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, pause, [&] { return stopping; });
    }

    void waitForStop() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping; });
    }

    // Writes the pieces; true when the reply is to complete.
    bool deliver(const LoopbackReply& reply, httplib::DataSink& sink) {
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
            if (i > 0 && reply.pause.count() > 0 && !sleep(reply.pause)) {
                return false;
            }
            const auto& piece = reply.pieces[i];
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) {
                return false;
            }
        }
        switch (reply.ending) {
            case LoopbackReply::Ending::complete:
                return true;
            case LoopbackReply::Ending::stall:
                waitForStop();
                return false;
            case LoopbackReply::Ending::hangUp:
                return false;
        }
        return false;
    }

    void answer(LoopbackReply reply, httplib::Response& response) {
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        if (reply.pieces.empty() && reply.ending == LoopbackReply::Ending::complete) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        if (reply.pieces.empty()) {
            reply.pieces.push_back(reply.body);
        }
        auto shared = std::make_shared<LoopbackReply>(std::move(reply));
        if (shared->chunked) {
            response.set_chunked_content_provider(
                shared->contentType, [this, shared](std::size_t, httplib::DataSink& sink) {
                    if (!deliver(*shared, sink)) {
                        return false;
                    }
                    sink.done();
                    return true;
                });
            return;
        }
        std::size_t length = 0;
        for (const auto& piece : shared->pieces) {
            length += piece.size();
        }
        if (shared->ending != LoopbackReply::Ending::complete) {
            ++length;  // announce more than will come
        }
        response.set_content_provider(
            length, shared->contentType,
            [this, shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return offset == 0 && deliver(*shared, sink);
            });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        LoopbackRequest seen;
        seen.method = request.method;
        seen.path = request.path;
        seen.target = request.target;
        for (const auto& [name, value] : request.headers) {
            // cpp-httplib adds these for its own bookkeeping; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            seen.headers.add(name, value);
        }
        seen.body = request.body;

        std::optional<LoopbackReply> scripted;
        Handler handler;
        {
            std::lock_guard lock(mutex);
            received.push_back(seen);
            for (auto& route : routes) {
                if ((route.method == "*" || route.method == request.method ||
                     (route.method == "GET" && request.method == "HEAD")) &&
                    route.path == request.path) {
                    if (route.handler) {
                        handler = route.handler;
                    } else if (!route.script.empty()) {
                        scripted = route.script[std::min(route.next, route.script.size() - 1)];
                        ++route.next;
                    }
                    break;
                }
            }
        }
        if (handler) {
            scripted = handler(seen);
        }
        answer(scripted ? std::move(*scripted) : LoopbackReply::text("no route", 404), response);
    }

    Route& route(const std::string& method, const std::string& path) {
        for (auto& existing : routes) {
            if (existing.method == method && existing.path == path) {
                return existing;
            }
        }
        return routes.emplace_back(Route{method, path, {}, 0, {}});
    }
};

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(Options options) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.tls = options.tls;
    if (options.tls) {
        const SelfSigned identity;
        state.server = std::make_unique<httplib::SSLServer>(identity.certificate, identity.key);
        state.certificatePem = identity.pem;
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *state.server;
    if (!server.is_valid()) {
        throw std::runtime_error("cannot set up the loopback server");
    }
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(1);
    // A TLS handshake of a sanitized test program on a loaded machine can take longer than the
    // library's five seconds; a request dropped then reads as the fake's own refusal.
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    const auto handle = [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response);
    };
    // cpp-httplib matches routes by pattern; ours are matched exactly in `handle`.
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", handle);

    if (options.port > 0) {
        state.port = server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    } else {
        state.port = server.bind_to_any_port("127.0.0.1");
    }
    if (state.port <= 0) {
        throw std::runtime_error("cannot bind the loopback server");
    }
    state.thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so do not hand out a server that could
    // not be stopped.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

int LoopbackServer::port() const {
    return state_->port;
}

std::string LoopbackServer::url(std::string_view path) const {
    std::string text = state_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:";
    text += std::to_string(state_->port);
    text += path;
    return text;
}

const std::string& LoopbackServer::certificatePem() const {
    return state_->certificatePem;
}

LoopbackServer& LoopbackServer::reply(std::string method, std::string path, LoopbackReply reply) {
    std::lock_guard lock(state_->mutex);
    auto& route = state_->route(method, path);
    route.handler = nullptr;
    route.script.push_back(std::move(reply));
    return *this;
}

LoopbackServer& LoopbackServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    auto& route = state_->route(method, path);
    route.script.clear();
    route.next = 0;
    route.handler = std::move(handler);
    return *this;
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->received.size();
}

std::vector<LoopbackRequest> LoopbackServer::requestsFor(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<LoopbackRequest> found;
    for (const auto& request : state_->received) {
        if (request.path == path) {
            found.push_back(request);
        }
    }
    return found;
}

}  // namespace tovin::test
