#include "Support/FakeBridgeSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tovin::test {

FakeBridgeSocket::Script FakeBridgeSocket::answerAll() {
    auto next = std::make_shared<std::atomic<int>>(12);
    return [next](const nlohmann::json& request) -> std::vector<std::string> {
        nlohmann::json reply{{"id", request.value("id", 0)}};
        if (request.value("type", "") == "open") {
            reply["result"] = {{"tab", next->fetch_add(1)}};
        } else {
            reply["result"] = nlohmann::json::object();
        }
        return {reply.dump()};
    };
}

FakeBridgeSocket::Script FakeBridgeSocket::silent() {
    return [](const nlohmann::json&) { return std::vector<std::string>{}; };
}

FakeBridgeSocket::FakeBridgeSocket(std::filesystem::path path, Script script)
    : path_(std::move(path)), script_(std::move(script)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path_.string();
    if (text.size() >= sizeof(address.sun_path)) {
        throw std::runtime_error("socket path too long for the fake bridge");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    ::unlink(text.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0) {
        throw std::runtime_error("the fake bridge could not listen");
    }
    thread_ = std::thread([this] { serve(); });
}

FakeBridgeSocket::~FakeBridgeSocket() {
    stopping_ = true;
    thread_.join();
    std::lock_guard guard(mutex_);
    if (client_ >= 0) {
        ::close(client_);
    }
    ::close(listener_);
    ::unlink(path_.c_str());
}

void FakeBridgeSocket::setScript(Script script) {
    std::lock_guard guard(mutex_);
    script_ = std::move(script);
}

void FakeBridgeSocket::send(const std::string& bytes) {
    std::lock_guard guard(mutex_);
    if (client_ >= 0) {
        ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
}

void FakeBridgeSocket::dropClient() {
    std::lock_guard guard(mutex_);
    if (client_ >= 0) {
        ::shutdown(client_, SHUT_RDWR);
    }
}

std::vector<nlohmann::json> FakeBridgeSocket::received() const {
    std::lock_guard guard(mutex_);
    return received_;
}

bool FakeBridgeSocket::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return received_.size() >= count; });
}

bool FakeBridgeSocket::waitForHangUp() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return client_ < 0; });
}

void FakeBridgeSocket::serve() {
    std::string buffer;
    while (!stopping_) {
        int client = -1;
        {
            std::lock_guard guard(mutex_);
            client = client_;
        }
        pollfd fds[2] = {{listener_, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, client >= 0 ? 2 : 1, 20) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                std::lock_guard guard(mutex_);
                if (client_ >= 0) {
                    ::close(client_);
                }
                client_ = accepted;
                buffer.clear();
                ++connections_;
            }
            continue;
        }
        if (client < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::recv(client, chunk, sizeof(chunk), 0);
        if (got <= 0) {
            std::lock_guard guard(mutex_);
            if (client_ == client) {
                ::close(client_);
                client_ = -1;
            }
            changed_.notify_all();
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            // The app's launch key, which the bridge takes before any request and answers.
            if (line.starts_with("key ")) {
                send(R"({"bridge":"checked"})"
                     "\n");
                continue;
            }
            nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
            if (request.is_discarded()) {
                request = line;
            }
            Script script;
            {
                std::lock_guard guard(mutex_);
                received_.push_back(request);
                script = script_;
            }
            changed_.notify_all();
            for (const std::string& reply : script(request)) {
                send(reply + "\n");
            }
        }
    }
}

}  // namespace tovin::test
