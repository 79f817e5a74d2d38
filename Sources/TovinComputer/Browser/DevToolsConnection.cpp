#include "TovinComputer/Browser/DevToolsConnection.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/System/LocalSocket.h"

namespace tovin {
namespace {

namespace asio = boost::asio;
using LocalStream = asio::local::stream_protocol;

constexpr std::size_t kDevToolsMessageLimit = 32u << 20;
constexpr std::size_t kDevToolsReadSize = 256u << 10;
constexpr std::string_view kDevToolsIdPrefix = R"({"id":)";

// A command of this process waits on its resumer; a relay client's command hands the browser's
// whole reply to `forwarded`, on the I/O thread. `session`: the page session it went to, if any.
struct DevToolsWaiter {
    OneShot<std::string>::Resumer resumer;
    std::function<void(std::string&&)> forwarded;
    std::string session;
};

// What a command still waiting for a session that detached is answered with: the browser never
// answers it (its page closed under it), and the words are those of the browser's own answer to
// a command for a session it no longer has.
constexpr std::string_view kDevToolsGoneSession = "No session with given id: its target detached";

// A failure for a waiting command, made in a statement of its own before it is handed over: its
// message is shared between its copies (std::runtime_error's), so a temporary copy this thread
// held until the hand-over's statement ended would free it under the waiter reading it.
std::exception_ptr devToolsError(DevToolsConnection::Failure failure) {
    return std::make_exception_ptr(std::move(failure));
}

// The waiting commands: shared with the time-out jobs, which hold them weakly.
struct DevToolsWaiters {
    std::mutex mutex;
    std::map<std::int64_t, DevToolsWaiter> pending;
    std::int64_t nextID = 1;
    bool isClosed = false;

    std::optional<DevToolsWaiter> take(std::int64_t id) {
        std::lock_guard lock(mutex);
        const auto found = pending.find(id);
        if (found == pending.end()) {
            return std::nullopt;
        }
        DevToolsWaiter waiter = std::move(found->second);
        pending.erase(found);
        return waiter;
    }

    void fail(std::int64_t id, std::exception_ptr error) {
        if (auto waiter = take(id); waiter && waiter->resumer) {
            waiter->resumer.fail(std::move(error));
        }
    }

    // Every waiter for `session`, with its id.
    std::vector<std::pair<std::int64_t, DevToolsWaiter>> takeSession(const std::string& session) {
        std::vector<std::pair<std::int64_t, DevToolsWaiter>> taken;
        std::lock_guard lock(mutex);
        for (auto it = pending.begin(); it != pending.end();) {
            if (!it->second.session.empty() && it->second.session == session) {
                taken.emplace_back(it->first, std::move(it->second));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

// The session a command (the JSON text after its id) goes to; empty for the browser itself.
std::string devToolsSessionOf(std::string_view afterId) {
    if (afterId.find(R"("sessionId")") == std::string_view::npos) {
        return {};
    }
    const Json command = tryParseJson("{" + std::string(afterId.substr(1))).value_or(Json());
    const auto session = command.is_object() ? command.find("sessionId") : command.end();
    return session != command.end() && session->is_string() ? session->get<std::string>()
                                                            : std::string();
}

// The id of a message that begins `{"id":<digits>` (how Chromium writes its replies, and how this
// connection writes its commands), and where its digits end; nothing for any other message.
std::optional<std::pair<std::int64_t, std::size_t>> devToolsLeadingId(std::string_view message) {
    if (!message.starts_with(kDevToolsIdPrefix)) {
        return std::nullopt;
    }
    const char* begin = message.data() + kDevToolsIdPrefix.size();
    const char* end = message.data() + message.size();
    std::int64_t id = 0;
    const auto [stop, error] = std::from_chars(begin, end, id);
    if (error != std::errc() || stop == begin || stop == end || (*stop != ',' && *stop != '}') ||
        *begin == '-') {
        return std::nullopt;
    }
    return std::pair{id, static_cast<std::size_t>(stop - message.data())};
}

// Deeper values in a reply are left out (the codec's bound); a reply that had any fails as a bad
// reply. Page scripts can return values of any depth.
Json devToolsParse(std::string_view message, bool& tooDeep) {
    return codec::parseJsonShallow(message, tooDeep).value_or(Json());
}

std::optional<std::int64_t> devToolsIntegerId(const Json& message) {
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer() ||
        (id->is_number_unsigned() &&
         id->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return std::nullopt;
    }
    return id->get<std::int64_t>();
}

// Splits NUL-ended messages out of what a descriptor gives, keeping the unfinished rest.
class DevToolsFrames {
  public:
    // Adds `bytes`; false when the unfinished message grew past the limit.
    template <class Each>
    bool add(std::string_view bytes, Each&& each) {
        partial_.append(bytes);
        std::size_t start = 0;
        for (std::size_t end = partial_.find('\0', scanned_); end != std::string::npos;
             end = partial_.find('\0', start)) {
            each(partial_.substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
        scanned_ = partial_.size();
        return partial_.size() <= kDevToolsMessageLimit;
    }

  private:
    std::string partial_;
    std::size_t scanned_ = 0;
};

// A message queued for one descriptor; `id` names this process's command it carries, if any.
struct DevToolsOutgoing {
    std::int64_t id = 0;
    std::string text;  // NUL included
};

}  // namespace

struct DevToolsConnection::State {
    // One program of this user connected to the relay. I/O thread only.
    struct Client {
        explicit Client(LocalStream::socket s) : socket(std::move(s)) {}
        LocalStream::socket socket;
        std::vector<char> chunk = std::vector<char>(kDevToolsReadSize);
        DevToolsFrames frames;
        std::deque<std::string> outbox;
        std::set<std::string> sessions;  // attached through the relay; detached when it goes
        bool open = true;
    };

    State(Clock& clock) : timers(clock) {}

    std::string endpoint;  // the relay socket of a client connection
    std::shared_ptr<DevToolsWaiters> waiters = std::make_shared<DevToolsWaiters>();

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    asio::posix::stream_descriptor in{io};
    asio::posix::stream_descriptor out{io};
    std::vector<char> chunk = std::vector<char>(kDevToolsReadSize);  // I/O thread only
    DevToolsFrames frames;                                           // I/O thread only
    std::deque<DevToolsOutgoing> outbox;                             // I/O thread only
    bool overPipe = false;
    std::thread ioThread;
    bool started = false;

    std::optional<LocalStream::acceptor> acceptor;  // I/O thread only, once relaying
    std::filesystem::path relayPath;                // set before the relay starts
    std::list<std::shared_ptr<Client>> clients;     // I/O thread only

    std::mutex listenerMutex;
    SessionEventListener listener;

    DelayedExecutor timers;  // last: destroyed first, its jobs never outlive the rest

    void closeAll() {
        std::map<std::int64_t, DevToolsWaiter> waiting;
        {
            std::lock_guard lock(waiters->mutex);
            if (waiters->isClosed) {
                return;
            }
            waiters->isClosed = true;
            waiting.swap(waiters->pending);
        }
        for (auto& [id, waiter] : waiting) {
            if (waiter.resumer) {
                std::exception_ptr closed = devToolsError(Failure::closed());
                waiter.resumer.fail(std::move(closed));
            }
        }
        asio::post(io, [this] {
            boost::system::error_code ignored;
            in.close(ignored);
            out.close(ignored);
            if (acceptor) {
                acceptor->close(ignored);
                ::unlink(relayPath.c_str());
            }
            for (const auto& client : clients) {
                dropClient(*client);
            }
            clients.clear();
        });
    }

    // ---- The browser side (I/O thread) ----

    void readNext() {
        in.async_read_some(
            asio::buffer(chunk), [this](boost::system::error_code error, std::size_t size) {
                if (error) {
                    closeAll();
                    return;
                }
                const bool fits =
                    frames.add(std::string_view(chunk.data(), size),
                               [this](std::string message) { receive(std::move(message)); });
                if (!fits) {
                    closeAll();
                    return;
                }
                readNext();
            });
    }

    void send(DevToolsOutgoing message) {
        outbox.push_back(std::move(message));
        if (outbox.size() == 1) {
            writeNext();
        }
    }

    void writeNext() {
        asio::async_write(out, asio::buffer(outbox.front().text),
                          [this](boost::system::error_code error, std::size_t) {
                              const std::int64_t id = outbox.front().id;
                              outbox.pop_front();
                              if (error && id != 0) {
                                  std::exception_ptr closed = devToolsError(Failure::closed());
                                  waiters->fail(id, std::move(closed));
                              }
                              if (!outbox.empty()) {
                                  writeNext();
                              }
                          });
    }

    void receive(std::string message) {
        std::optional<DevToolsWaiter> waiter;
        if (const auto leading = devToolsLeadingId(message)) {
            waiter = waiters->take(leading->first);
            if (!waiter) {
                return;
            }
            if (waiter->forwarded) {
                waiter->forwarded(std::move(message));
                return;
            }
        } else if (message.starts_with(R"({"method":)")) {
            // An event; a page session that detached (its page closed) answers nothing more.
            if (message.starts_with(R"({"method":"Target.detachedFromTarget")")) {
                detached(message);
            }
            event(std::move(message));
            return;
        }
        bool tooDeep = false;
        const Json reply = devToolsParse(message, tooDeep);
        if (!reply.is_object()) {
            // A reply that began with a command's id but is no JSON object still answers it.
            if (waiter) {
                std::exception_ptr bad = devToolsError(Failure::failed("bad reply"));
                waiter->resumer.fail(std::move(bad));
            }
            return;
        }
        if (!waiter) {
            const auto id = devToolsIntegerId(reply);
            if (!id || !(waiter = waiters->take(*id))) {
                return;
            }
            if (waiter->forwarded) {
                waiter->forwarded(std::move(message));
                return;
            }
        }
        OneShot<std::string>::Resumer& resumer = waiter->resumer;
        if (tooDeep) {
            std::exception_ptr bad = devToolsError(Failure::failed("bad reply"));
            resumer.fail(std::move(bad));
            return;
        }
        if (const auto error = reply.find("error"); error != reply.end() && error->is_object()) {
            const auto text = error->find("message");
            std::exception_ptr refused = devToolsError(
                Failure::failed(text != error->end() && text->is_string() ? text->get<std::string>()
                                                                          : "DevTools error"));
            resumer.fail(std::move(refused));
            return;
        }
        const auto result = reply.find("result");
        try {
            resumer.resume(result == reply.end() ? "{}" : dumpJson(*result));
        } catch (const EncodingError&) {
            resumer.resume("{}");
        }
    }

    // Fails every command still waiting for the session that detached: the browser drops them.
    void detached(const std::string& message) {
        bool tooDeep = false;
        const Json event = devToolsParse(message, tooDeep);
        const auto params = event.is_object() ? event.find("params") : event.end();
        if (params == event.end() || !params->is_object()) {
            return;
        }
        const auto session = params->find("sessionId");
        if (session == params->end() || !session->is_string() ||
            session->get_ref<const std::string&>().empty()) {
            return;
        }
        for (auto& [id, waiter] : waiters->takeSession(session->get<std::string>())) {
            if (waiter.forwarded) {
                waiter.forwarded(std::string(kDevToolsIdPrefix) + std::to_string(id) +
                                 R"(,"error":{"code":-32001,"message":)" +
                                 dumpJson(Json(std::string(kDevToolsGoneSession))) + "}}");
            } else if (waiter.resumer) {
                std::exception_ptr gone =
                    devToolsError(Failure::failed(std::string(kDevToolsGoneSession)));
                waiter.resumer.fail(std::move(gone));
            }
        }
    }

    // An event: to the listener, a download event to every relay client too, and an event of a
    // page session to the client that attached it.
    void event(std::string message) {
        SessionEventListener heard;
        {
            std::lock_guard lock(listenerMutex);
            heard = listener;
        }
        const bool ofSession =
            !clients.empty() && message.find(R"("sessionId")") != std::string::npos;
        if (heard || ofSession) {
            bool tooDeep = false;
            const Json parsed = devToolsParse(message, tooDeep);
            const auto method = parsed.is_object() ? parsed.find("method") : parsed.end();
            const auto session = parsed.is_object() ? parsed.find("sessionId") : parsed.end();
            const std::string from = session != parsed.end() && session->is_string()
                                         ? session->get<std::string>()
                                         : std::string();
            if (heard && !tooDeep && method != parsed.end() && method->is_string()) {
                const auto params = parsed.find("params");
                heard(method->get<std::string>(),
                      params != parsed.end() && params->is_object() ? *params : Json::object(),
                      from);
            }
            for (const auto& client : clients) {
                if (ofSession && !from.empty() && client->open && client->sessions.contains(from)) {
                    writeClient(client, message + '\0');
                }
            }
        }
        if (message.starts_with(R"({"method":"Browser.download)") && !clients.empty()) {
            message.push_back('\0');
            for (const auto& client : clients) {
                if (client->open) {
                    writeClient(client, message);
                }
            }
        }
    }

    // Registers a command of no caller's (its reply is dropped) or of a relay client, and sends it
    // under a new id; false when the connection is closed.
    bool sendForwarded(std::string_view afterId, std::function<void(std::string&&)> forwarded) {
        std::int64_t id;
        {
            std::lock_guard lock(waiters->mutex);
            if (waiters->isClosed) {
                return false;
            }
            id = waiters->nextID++;
            waiters->pending.emplace(
                id, DevToolsWaiter{{}, std::move(forwarded), devToolsSessionOf(afterId)});
        }
        std::string text;
        text.reserve(kDevToolsIdPrefix.size() + 20 + afterId.size() + 1);
        text.append(kDevToolsIdPrefix).append(std::to_string(id)).append(afterId);
        text.push_back('\0');
        send(DevToolsOutgoing{0, std::move(text)});
        return true;
    }

    // ---- The relay (I/O thread) ----

    void acceptNext() {
        acceptor->async_accept([this](boost::system::error_code error, LocalStream::socket peer) {
            if (error) {
                if (error != asio::error::operation_aborted && acceptor->is_open()) {
                    acceptNext();
                }
                return;
            }
            // Another account on this computer never gets a byte of the browser.
            if (LocalSocket::peerIsThisUser(peer.native_handle())) {
                auto client = std::make_shared<Client>(std::move(peer));
                clients.push_back(client);
                readClient(client);
            }
            acceptNext();
        });
    }

    void readClient(const std::shared_ptr<Client>& client) {
        client->socket.async_read_some(
            asio::buffer(client->chunk),
            [this, client](boost::system::error_code error, std::size_t size) {
                if (error || !client->open) {
                    endClient(client);
                    return;
                }
                const bool fits = client->frames.add(
                    std::string_view(client->chunk.data(), size),
                    [&](std::string message) { relayCommand(client, std::move(message)); });
                if (!fits) {
                    endClient(client);
                    return;
                }
                readClient(client);
            });
    }

    // A relay client's command goes to the browser under an id of this connection.
    void relayCommand(const std::shared_ptr<Client>& client, std::string message) {
        std::int64_t clientID = 0;
        std::string afterId;
        bool attaches = false;
        if (const auto leading = devToolsLeadingId(message)) {
            clientID = leading->first;
            afterId = message.substr(leading->second);
            attaches =
                std::string_view(afterId).starts_with(R"(,"method":"Target.attachToTarget")");
        } else {
            bool tooDeep = false;
            Json command = devToolsParse(message, tooDeep);
            const auto id = command.is_object() ? devToolsIntegerId(command) : std::nullopt;
            const auto method = command.is_object() ? command.find("method") : command.end();
            if (tooDeep || !id || method == command.end() || !method->is_string()) {
                return;
            }
            clientID = *id;
            attaches = *method == "Target.attachToTarget";
            command.erase("id");
            try {
                afterId = "," + dumpJson(command).substr(1);
            } catch (const EncodingError&) {
                return;
            }
            if (afterId == ",}") {
                afterId = "}";
            }
        }
        std::weak_ptr<Client> weak = client;
        sendForwarded(afterId, [this, weak, clientID, attaches](std::string&& reply) {
            const auto target = weak.lock();
            if (!target || !target->open) {
                return;
            }
            if (attaches) {
                bool tooDeep = false;
                const Json parsed = devToolsParse(reply, tooDeep);
                const Json* result =
                    parsed.is_object() && parsed.contains("result") ? &parsed["result"] : nullptr;
                if (result && result->is_object() && result->contains("sessionId") &&
                    (*result)["sessionId"].is_string()) {
                    target->sessions.insert((*result)["sessionId"].get<std::string>());
                }
            }
            const auto leading = devToolsLeadingId(reply);
            if (leading) {
                reply.replace(0, leading->second,
                              std::string(kDevToolsIdPrefix) + std::to_string(clientID));
            } else {
                bool tooDeep = false;
                Json parsed = devToolsParse(reply, tooDeep);
                if (!parsed.is_object() || tooDeep) {
                    return;
                }
                parsed["id"] = clientID;
                try {
                    reply = dumpJson(parsed);
                } catch (const EncodingError&) {
                    return;
                }
            }
            reply.push_back('\0');
            writeClient(target, std::move(reply));
        });
    }

    void writeClient(const std::shared_ptr<Client>& client, std::string text) {
        client->outbox.push_back(std::move(text));
        if (client->outbox.size() > 1) {
            return;
        }
        writeClientNext(client);
    }

    void writeClientNext(const std::shared_ptr<Client>& client) {
        asio::async_write(client->socket, asio::buffer(client->outbox.front()),
                          [this, client](boost::system::error_code error, std::size_t) {
                              if (!client->outbox.empty()) {
                                  client->outbox.pop_front();
                              }
                              if (error) {
                                  endClient(client);
                                  return;
                              }
                              if (!client->outbox.empty() && client->open) {
                                  writeClientNext(client);
                              }
                          });
    }

    // The client went: what it attached is let go, so the browser keeps no session for nobody.
    void endClient(const std::shared_ptr<Client>& client) {
        if (!client->open) {
            return;
        }
        dropClient(*client);
        for (const std::string& session : client->sessions) {
            sendForwarded(R"(,"method":"Target.detachFromTarget","params":{"sessionId":)" +
                              dumpJson(Json(session)) + "}}",
                          [](std::string&&) {});
        }
        client->sessions.clear();
        clients.remove(client);
    }

    static void dropClient(Client& client) {
        client.open = false;
        // The message being written (the first) is the write's buffer until its handler runs;
        // only the ones behind it go.
        if (!client.outbox.empty()) {
            client.outbox.erase(std::next(client.outbox.begin()), client.outbox.end());
        }
        boost::system::error_code ignored;
        client.socket.close(ignored);
    }
};

std::shared_ptr<DevToolsConnection> DevToolsConnection::make(std::string endpoint, Clock& clock) {
    auto state = std::make_unique<State>(clock);
    state->endpoint = std::move(endpoint);
    return std::shared_ptr<DevToolsConnection>(new DevToolsConnection(std::move(state)));
}

std::shared_ptr<DevToolsConnection> DevToolsConnection::overPipe(UniqueFd fromBrowser,
                                                                 UniqueFd toBrowser, Clock& clock) {
    auto state = std::make_unique<State>(clock);
    state->overPipe = true;
    state->in.assign(fromBrowser.release());
    state->out.assign(toBrowser.release());
    return std::shared_ptr<DevToolsConnection>(new DevToolsConnection(std::move(state)));
}

DevToolsConnection::DevToolsConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

DevToolsConnection::~DevToolsConnection() {
    close();
    if (state_->ioThread.joinable()) {
        state_->work.reset();
        state_->ioThread.join();
    }
}

void DevToolsConnection::start() {
    if (state_->started) {
        throw std::logic_error("DevToolsConnection: started twice");
    }
    state_->started = true;
    if (!state_->overPipe) {
        UniqueFd socket = LocalSocket::connect(state_->endpoint);
        UniqueFd writing(socket ? ::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0) : -1);
        if (!socket || !writing) {
            state_->closeAll();
            throw Failure::closed();
        }
        state_->in.assign(socket.release());
        state_->out.assign(writing.release());
    }
    state_->work.emplace(asio::make_work_guard(state_->io));
    state_->ioThread = std::thread([state = state_.get()] { state->io.run(); });
    asio::post(state_->io, [state = state_.get()] { state->readNext(); });
}

void DevToolsConnection::listen(EventListener listener) {
    SessionEventListener withSession;
    if (listener) {
        withSession = [listener = std::move(listener)](const std::string& method,
                                                       const Json& params, const std::string&) {
            listener(method, params);
        };
    }
    listen(std::move(withSession));
}

void DevToolsConnection::listen(SessionEventListener listener) {
    std::lock_guard lock(state_->listenerMutex);
    state_->listener = std::move(listener);
}

void DevToolsConnection::relay(const std::filesystem::path& socket) {
    if (!state_->started || !state_->overPipe) {
        throw std::logic_error("DevToolsConnection: only a started pipe connection relays");
    }
    UniqueFd listener = LocalSocket::listen(socket);
    auto [ready, done] = OneShot<void>::make();
    state_->relayPath = socket;
    asio::post(state_->io, [state = state_.get(), fd = listener.release(), done]() mutable {
        state->acceptor.emplace(state->io);
        boost::system::error_code error;
        state->acceptor->assign(LocalStream(), fd, error);
        bool closed;
        {
            std::lock_guard lock(state->waiters->mutex);
            closed = state->waiters->isClosed;
        }
        if (error) {
            ::close(fd);
        } else if (closed) {
            state->acceptor->close(error);
            ::unlink(state->relayPath.c_str());
        } else {
            state->acceptNext();
        }
        done.resume();
    });
    ready.wait();
}

struct DevToolsConnection::Sent {
    std::int64_t id;
    OneShot<std::string> waiter;
    DelayedExecutor::Handle timer;
};

DevToolsConnection::Sent DevToolsConnection::send(const std::string& method,
                                                  std::string_view params,
                                                  const std::optional<std::string>& session,
                                                  Clock::Duration timeout) {
    if (!state_->started) {
        throw std::logic_error("DevToolsConnection: a command before start()");
    }
    Json parsed = tryParseJson(params).value_or(Json());
    if (!parsed.is_object() && !parsed.is_array()) {
        parsed = Json::object();
    }
    auto [waiter, resumer] = OneShot<std::string>::make();
    std::int64_t id;
    {
        std::lock_guard lock(state_->waiters->mutex);
        if (state_->waiters->isClosed) {
            throw Failure::closed();
        }
        id = state_->waiters->nextID++;
    }
    Json command = {{"id", id}, {"method", method}, {"params", std::move(parsed)}};
    if (session) {
        command["sessionId"] = *session;
    }
    std::string text = dumpJson(command);
    text.push_back('\0');
    {
        std::lock_guard lock(state_->waiters->mutex);
        if (state_->waiters->isClosed) {
            throw Failure::closed();
        }
        state_->waiters->pending.emplace(
            id, DevToolsWaiter{std::move(resumer), {}, session.value_or(std::string())});
    }
    auto timer = state_->timers.schedule(
        timeout, [weak = std::weak_ptr<DevToolsWaiters>(state_->waiters), id, method] {
            if (auto waiters = weak.lock()) {
                std::exception_ptr late = devToolsError(Failure::timedOut(method));
                waiters->fail(id, std::move(late));
            }
        });
    // Posted from one thread, the commands are written in the order they were posted.
    asio::post(state_->io, [state = state_.get(), id, text = std::move(text)]() mutable {
        state->send(DevToolsOutgoing{id, std::move(text)});
    });
    return Sent{id, std::move(waiter), std::move(timer)};
}

std::string DevToolsConnection::finish(Sent& sent, std::stop_token stop) {
    try {
        std::string reply = sent.waiter.wait(stop);
        sent.timer.cancel();
        return reply;
    } catch (const Cancelled&) {
        sent.timer.cancel();
        state_->waiters->take(sent.id);
        throw;
    } catch (...) {
        sent.timer.cancel();
        throw;
    }
}

void DevToolsConnection::post(const std::string& method, const Json& params,
                              const std::optional<std::string>& session) {
    Json command = {{"method", method}, {"params", params}};
    if (session) {
        command["sessionId"] = *session;
    }
    std::string afterId;
    try {
        afterId = "," + dumpJson(command).substr(1);
    } catch (const EncodingError&) {
        return;
    }
    asio::post(state_->io, [state = state_.get(), afterId = std::move(afterId)] {
        state->sendForwarded(afterId, [](std::string&&) {});
    });
}

std::string DevToolsConnection::call(const std::string& method, std::string_view params,
                                     const std::optional<std::string>& session,
                                     Clock::Duration timeout, std::stop_token stop) {
    Sent sent = send(method, params, session, timeout);
    return finish(sent, stop);
}

std::vector<std::string> DevToolsConnection::callInOrder(const std::vector<Command>& commands,
                                                         const std::optional<std::string>& session,
                                                         Clock::Duration timeout,
                                                         std::stop_token stop) {
    std::vector<Sent> sent;
    sent.reserve(commands.size());
    std::vector<std::string> results;
    try {
        for (const Command& command : commands) {
            sent.push_back(send(command.method, command.params, session, timeout));
        }
        for (Sent& each : sent) {
            results.push_back(finish(each, stop));
        }
    } catch (...) {
        // Nobody waits for the rest any more.
        for (std::size_t i = results.size(); i < sent.size(); ++i) {
            sent[i].timer.cancel();
            state_->waiters->take(sent[i].id);
        }
        throw;
    }
    return results;
}

bool DevToolsConnection::isOpen(const std::optional<std::string>&) {
    return !isClosed();
}

void DevToolsConnection::close(const std::optional<std::string>&) {
    close();
}

void DevToolsConnection::close() {
    state_->closeAll();
}

bool DevToolsConnection::isClosed() const {
    std::lock_guard lock(state_->waiters->mutex);
    return state_->waiters->isClosed;
}

}  // namespace tovin
