#include "Support/FakeDevToolsServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "Support/TempDir.h"
#include "TovinPlatform/System/LocalSocket.h"

namespace tovin::test {

struct FakeDevToolsServer::State {
    std::optional<TempDir> folder;
    std::filesystem::path path;
    UniqueFd listener;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Script script;
    std::vector<std::string> received;
    bool stopping = false;
    int clientFd = -1;  // the connected client's descriptor, for shutting it down

    std::thread thread;

    void serve() {
        while (true) {
            UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                return;
            }
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                clientFd = client.get();
            }
            std::string partial;
            char chunk[65536];
            bool open = true;
            while (open) {
                const ssize_t got = ::read(client.get(), chunk, sizeof chunk);
                if (got <= 0) {
                    break;
                }
                partial.append(chunk, static_cast<std::size_t>(got));
                for (auto end = partial.find('\0'); end != std::string::npos && open;
                     end = partial.find('\0')) {
                    const std::string text = partial.substr(0, end);
                    partial.erase(0, end + 1);
                    open = answer(client.get(), text);
                }
            }
            std::lock_guard lock(mutex);
            clientFd = -1;
        }
    }

    bool answer(int fd, const std::string& text) {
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
            const std::string framed = reply.text + '\0';
            if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(framed.size())) {
                return false;
            }
        }
        return true;
    }
};

FakeDevToolsServer::FakeDevToolsServer() : state_(std::make_unique<State>()) {
    state_->folder.emplace();
    state_->path = state_->folder->path() / "relay";
    state_->listener = LocalSocket::listen(state_->path);
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

FakeDevToolsServer::FakeDevToolsServer(const std::filesystem::path& socket)
    : state_(std::make_unique<State>()) {
    state_->path = socket;
    state_->listener = LocalSocket::listen(state_->path);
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
    // A connection of our own wakes the accepting thread, which then sees that it must stop.
    UniqueFd wake = LocalSocket::connect(state_->path);
    state_->thread.join();
    ::unlink(state_->path.c_str());
}

std::string FakeDevToolsServer::endpoint() const {
    return state_->path.string();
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
