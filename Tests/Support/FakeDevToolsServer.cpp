#include "Support/FakeDevToolsServer.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace tovin::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct FakeDevToolsServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Script script;
    std::vector<std::string> received;
    bool stopping = false;
    int clientFd = -1;  // the connected client's descriptor, for shutting it down

    std::thread thread;

    void serve() {
        while (true) {
            tcp::socket socket(io);
            beast::error_code error;
            acceptor.accept(socket, error);
            if (error) {
                return;
            }
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                clientFd = socket.native_handle();
            }
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.read_message_max(64u << 20);
            ws.accept(error);
            while (!error) {
                beast::flat_buffer buffer;
                ws.read(buffer, error);
                if (error) {
                    break;
                }
                const std::string text = beast::buffers_to_string(buffer.data());
                Script current;
                {
                    std::lock_guard lock(mutex);
                    received.push_back(text);
                    current = script;
                    changed.notify_all();
                }
                const nlohmann::json command = nlohmann::json::parse(text, nullptr, false);
                std::vector<Message> replies;
                if (current) {
                    replies = current(command);
                } else if (command.is_object() && command.contains("id")) {
                    replies.push_back(
                        {nlohmann::json{{"id", command["id"]}, {"result", nlohmann::json::object()}}
                             .dump()});
                }
                for (const auto& reply : replies) {
                    ws.binary(reply.binary);
                    ws.write(asio::buffer(reply.text), error);
                    if (error) {
                        break;
                    }
                }
            }
            std::lock_guard lock(mutex);
            clientFd = -1;
        }
    }
};

FakeDevToolsServer::FakeDevToolsServer() : state_(std::make_unique<State>()) {
    state_->port = state_->acceptor.local_endpoint().port();
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

FakeDevToolsServer::~FakeDevToolsServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->clientFd >= 0) {
            ::shutdown(state_->clientFd, SHUT_RDWR);
        }
    }
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
    state_->thread.join();
}

std::string FakeDevToolsServer::endpoint() const {
    return "ws://127.0.0.1:" + std::to_string(state_->port) + "/devtools/browser/fake";
}

int FakeDevToolsServer::port() const {
    return state_->port;
}

void FakeDevToolsServer::script(Script script) {
    std::lock_guard lock(state_->mutex);
    state_->script = std::move(script);
}

std::vector<std::string> FakeDevToolsServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

void FakeDevToolsServer::waitForReceived(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(30),
                             [&] { return state_->received.size() >= count; });
}

}  // namespace tovin::test
