// The readers of outside input that comes in pieces (a DevTools pipe, the Chrome bridge's socket,
// a model server's stream, Ollama's pull progress) and of services over HTTP, on their widest
// and longest shapes at n, 2n and 4n: a message or line that arrives in many small pieces costs
// its length once, however long it is.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "ScaleSupport.h"
#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinCore/Memory/MemoryScope.h"
#include "TovinDaemon/Connectors/AppSignIn.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace {

using namespace tovin;

#define TOVIN_SCALE ->Apply(tovin::scale::sizes<1000, 2000, 4000>)

// One reply of about n KB, written to the reader in pieces of 16 bytes.
constexpr std::size_t kStreamPiece = 16;

// DevTools over a pipe: one command whose reply (a long value) comes in small pieces.
void DevToolsLongReply(benchmark::State& state) {
    const std::string value(static_cast<std::size_t>(state.range(0)) * 64, 'x');
    for (auto _ : state) {
        int toApp[2];
        int toBrowser[2];
        if (::pipe2(toApp, O_CLOEXEC) != 0 || ::pipe2(toBrowser, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        auto connection = DevToolsConnection::overPipe(UniqueFd(toApp[0]), UniqueFd(toBrowser[1]));
        connection->start();
        std::thread browser([&] {
            char command[256];
            (void)::read(toBrowser[0], command, sizeof command);
            const std::string reply =
                R"({"id":1,"result":{"value":")" + value + R"("}})" + std::string(1, '\0');
            for (std::size_t at = 0; at < reply.size(); at += kStreamPiece) {
                writeAll(toApp[1], std::string_view(reply).substr(at, kStreamPiece));
            }
        });
        benchmark::DoNotOptimize(
            connection->call("Runtime.evaluate", "{}", std::nullopt, std::chrono::seconds(60), {}));
        browser.join();
        connection->close();
        ::close(toApp[1]);
        ::close(toBrowser[0]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(DevToolsLongReply) TOVIN_SCALE;

// The Chrome bridge: the handshake, then one request whose reply line comes in small pieces.
void BridgeLongLine(benchmark::State& state) {
    const std::string value(static_cast<std::size_t>(state.range(0)) * 64, 'x');
    char folder[] = "/tmp/tovin-bridge-bench.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string path = std::string(folder) + "/chrome.sock";
    for (auto _ : state) {
        ::unlink(path.c_str());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        std::thread bridge([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            char request[4096];
            (void)::read(fd, request, sizeof request);
            // The bridge answers the app's launch key once it has checked the app.
            writeAll(fd, "{\"bridge\":\"checked\"}\n");
            writeAll(fd, "{\"id\":1,\"result\":{}}\n");
            (void)::read(fd, request, sizeof request);
            const std::string reply = R"({"id":2,"result":{"value":")" + value + "\"}}\n";
            for (std::size_t at = 0; at < reply.size(); at += kStreamPiece) {
                writeAll(fd, std::string_view(reply).substr(at, kStreamPiece));
            }
            (void)::read(fd, request, sizeof request);  // until the link goes
            ::close(fd);
        });
        auto link = ChromeBridge::connect(path);
        benchmark::DoNotOptimize(link->request({{"type", "cdp"}}, std::chrono::seconds(60)));
        link->shutdown();
        bridge.join();
        ::close(listener);
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(BridgeLongLine) TOVIN_SCALE;

// A model server's stream: one long "data:" line, then many short ones, in small pieces.
void ChatStreamLongLine(benchmark::State& state) {
    const std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"" +
                             std::string(static_cast<std::size_t>(state.range(0)) * 64, 'x') +
                             "\"}}]}\n\n";
    for (auto _ : state) {
        ChatStream stream;
        for (std::size_t at = 0; at < line.size(); at += kStreamPiece) {
            benchmark::DoNotOptimize(stream.feed(std::string_view(line).substr(at, kStreamPiece)));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(ChatStreamLongLine) TOVIN_SCALE;

void ChatStreamManyLines(benchmark::State& state) {
    std::string body;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        body += "data: {\"choices\":[{\"delta\":{\"content\":\"word " + std::to_string(i) +
                " \"}}]}\n\n";
    }
    for (auto _ : state) {
        ChatStream stream;
        for (std::size_t at = 0; at < body.size(); at += kStreamPiece) {
            benchmark::DoNotOptimize(stream.feed(std::string_view(body).substr(at, kStreamPiece)));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ChatStreamManyLines) TOVIN_SCALE;

// A tool call whose "path" value never closes (a model looping inside a file path), its arguments
// n KB long and coming `piece` characters an event: the search for the path's closing quote reads
// each character once.
void ChatStreamOpenPath(benchmark::State& state, std::size_t piece) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
    std::string body =
        R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"write_file"}}]}}]})"
        "\n";
    const std::string arguments = R"({"path":"~/Shared/)" + std::string(bytes, 'a');
    for (std::size_t at = 0; at < arguments.size(); at += piece) {
        body += "data: " +
                nlohmann::json{
                    {"choices",
                     {{{"delta",
                        {{"tool_calls",
                          {{{"index", 0},
                            {"function", {{"arguments", arguments.substr(at, piece)}}}}}}}}}}}}
                    .dump() +
                "\n";
    }
    for (auto _ : state) {
        ChatStream stream;
        benchmark::DoNotOptimize(stream.feed(body));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(arguments.size()));
}
BENCHMARK_CAPTURE(ChatStreamOpenPath, ByCharacter, 1)->Apply(tovin::scale::sizes<25, 50, 100, 200>);
BENCHMARK_CAPTURE(ChatStreamOpenPath, By16, 16)->Apply(tovin::scale::sizes<128, 256, 512, 1024>);

// A loopback server for the readers that fetch: the body for every request, in pieces when
// asked.
class ScaleServer {
  public:
    ScaleServer() {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            serve(response);
        });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& response) {
            serve(response);
        });
        server_.Put(".*", [this](const httplib::Request&, httplib::Response& response) {
            serve(response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ScaleServer() {
        server_.stop();
        thread_.join();
    }
    void body(std::string text, std::size_t piece) {
        body_ = std::move(text);
        piece_ = piece;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

  private:
    void serve(httplib::Response& response) {
        if (piece_ == 0) {
            response.set_content(body_, "application/json");
            return;
        }
        response.set_chunked_content_provider(
            "application/json", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body_.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body_.data() + offset, std::min(piece_, body_.size() - offset));
            });
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string body_;
    std::size_t piece_ = 0;
};

ScaleServer& scaleServer() {
    static ScaleServer* server = new ScaleServer;
    return *server;
}

// Ollama's pull: one long progress line in pieces of 256 bytes, then its end.
void OllamaPullLongLine(benchmark::State& state) {
    const std::string body = "{\"status\":\"" +
                             std::string(static_cast<std::size_t>(state.range(0)) * 64, 'x') +
                             "\",\"total\":2,\"completed\":1}\n";
    scaleServer().body(body, 256);
    const auto session = HttpClient::loopback(nullptr);
    for (auto _ : state) {
        OllamaDevareRuv::pull(
            "nimble", *Url::parse(scaleServer().url()), [](double) {}, session);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(OllamaPullLongLine) TOVIN_SCALE;

// The memory server's search hits and the sign-in server's metadata, n items each.
void QdrantSearchWide(benchmark::State& state) {
    std::string body = R"({"result":[)";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        body +=
            (i == 0 ? "" : ",") +
            std::string(
                R"({"id":"8D4E5E33-3E47-4B1A-9D2D-51C1A3F0E3A1","score":0.5,"payload":{"text":"Fact )") +
            std::to_string(i) + R"(","scope":"person"}})";
    }
    body += R"(],"status":"ok"})";
    scaleServer().body(body, 0);
    QdrantStore store = QdrantStore::local(scaleServer().port(), HttpClient::loopback(nullptr));
    const std::vector<float> query(4, 0.5F);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.search(query, Collection::memories, MemoryScope::person(),
                                              static_cast<std::size_t>(state.range(0)), {}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(QdrantSearchWide) TOVIN_SCALE;

void SignInTokenWide(benchmark::State& state) {
    std::string body = R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"scope":")";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        body += "scope" + std::to_string(i) + " ";
    }
    body += "\"}";
    scaleServer().body(body, 0);
    const auto session = HttpClient::loopback(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppSignIn::exchange(
            {{"grant_type", "authorization_code"}}, *Url::parse(scaleServer().url() + "/token"),
            "client", "https://app.example/mcp", *session, std::nullopt, {}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(SignInTokenWide) TOVIN_SCALE;

}  // namespace
