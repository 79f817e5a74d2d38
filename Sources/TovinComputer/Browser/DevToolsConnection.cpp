#include "TovinComputer/Browser/DevToolsConnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kDevToolsMessageLimit = 32u << 20;
constexpr auto kDevToolsHandshakeLimit = std::chrono::seconds(15);
constexpr auto kDevToolsCloseLimit = std::chrono::seconds(1);

// The waiting commands: shared with the time-out jobs, which hold them weakly.
struct DevToolsWaiters {
    std::mutex mutex;
    std::map<std::int64_t, OneShot<std::string>::Resumer> pending;
    std::int64_t nextID = 1;
    bool isClosed = false;

    OneShot<std::string>::Resumer take(std::int64_t id) {
        std::lock_guard lock(mutex);
        const auto found = pending.find(id);
        if (found == pending.end()) {
            return {};
        }
        OneShot<std::string>::Resumer resumer = std::move(found->second);
        pending.erase(found);
        return resumer;
    }

    void fail(std::int64_t id, const DevToolsConnection::Failure& failure) {
        if (auto resumer = take(id)) {
            resumer.fail(std::make_exception_ptr(failure));
        }
    }
};

}  // namespace

struct DevToolsConnection::State {
    State(std::string endpoint, Clock& clock) : endpoint(std::move(endpoint)), timers(clock) {}

    std::string endpoint;
    std::shared_ptr<DevToolsWaiters> waiters = std::make_shared<DevToolsWaiters>();

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    websocket::stream<beast::tcp_stream> socket{io};
    beast::flat_buffer incoming;                              // I/O thread only
    std::deque<std::pair<std::int64_t, std::string>> outbox;  // I/O thread only
    std::thread ioThread;
    bool started = false;

    DelayedExecutor timers;  // last: destroyed first, its jobs never outlive the rest

    void closeAll() {
        std::map<std::int64_t, OneShot<std::string>::Resumer> waiting;
        {
            std::lock_guard lock(waiters->mutex);
            if (waiters->isClosed) {
                return;
            }
            waiters->isClosed = true;
            waiting.swap(waiters->pending);
        }
        for (auto& [id, resumer] : waiting) {
            resumer.fail(std::make_exception_ptr(Failure::closed()));
        }
        asio::post(io, [this] {
            if (socket.is_open()) {
                socket.async_close(websocket::close_code::normal, [](beast::error_code) {});
            }
        });
    }

    // I/O thread.
    void readNext() {
        socket.async_read(incoming, [this](beast::error_code error, std::size_t) {
            if (error) {
                closeAll();
                return;
            }
            const std::string message = beast::buffers_to_string(incoming.data());
            incoming.consume(incoming.size());
            receive(message);
            readNext();
        });
    }

    // I/O thread.
    void writeNext() {
        socket.text(true);
        socket.async_write(asio::buffer(outbox.front().second),
                           [this](beast::error_code error, std::size_t) {
                               const std::int64_t id = outbox.front().first;
                               outbox.pop_front();
                               if (error) {
                                   waiters->fail(id, Failure::closed());
                               }
                               if (!outbox.empty()) {
                                   writeNext();
                               }
                           });
    }

    void receive(const std::string& message) {
        // Page scripts can return values of any depth: deeper than the codec's bound, a reply
        // fails as a bad reply.
        bool tooDeep = false;
        const Json reply = codec::parseJsonShallow(message, tooDeep).value_or(Json());
        if (!reply.is_object()) {
            return;
        }
        const auto id = reply.find("id");
        if (id == reply.end() || !id->is_number_integer() ||
            (id->is_number_unsigned() &&
             id->get<std::uint64_t>() >
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            return;
        }
        OneShot<std::string>::Resumer resumer = waiters->take(id->get<std::int64_t>());
        if (!resumer) {
            return;
        }
        if (tooDeep) {
            resumer.fail(std::make_exception_ptr(Failure::failed("bad reply")));
            return;
        }
        if (const auto error = reply.find("error"); error != reply.end() && error->is_object()) {
            const auto text = error->find("message");
            resumer.fail(std::make_exception_ptr(
                Failure::failed(text != error->end() && text->is_string() ? text->get<std::string>()
                                                                          : "DevTools error")));
            return;
        }
        const auto result = reply.find("result");
        try {
            resumer.resume(result == reply.end() ? "{}" : dumpJson(*result));
        } catch (const EncodingError&) {
            resumer.resume("{}");
        }
    }
};

std::shared_ptr<DevToolsConnection> DevToolsConnection::make(std::string endpoint, Clock& clock) {
    return std::shared_ptr<DevToolsConnection>(new DevToolsConnection(std::move(endpoint), clock));
}

DevToolsConnection::DevToolsConnection(std::string endpoint, Clock& clock)
    : state_(std::make_unique<State>(std::move(endpoint), clock)) {}

DevToolsConnection::~DevToolsConnection() {
    close();
    if (state_->ioThread.joinable()) {
        // The closing handshake ends the reads; its own time limit bounds the wait.
        state_->work.reset();
        state_->ioThread.join();
    }
}

std::optional<std::string> DevToolsConnection::endpoint(const std::filesystem::path& profile) {
    std::optional<std::string> content;
    try {
        content = files::readFile(profile / "DevToolsActivePort");
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!content || !text::isValidUtf8(*content)) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const auto& piece : text::split(*content, "\n", false)) {
        std::string line = text::trimWhitespace(piece);
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    if (lines.size() < 2) {
        return std::nullopt;
    }
    std::string_view first = lines[0];
    bool negative = false;
    if (!first.empty() && (first.front() == '+' || first.front() == '-')) {
        negative = first.front() == '-';
        first.remove_prefix(1);
    }
    if (first.empty() || first.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t digits = first.find_first_not_of('0');
    const std::string port =
        (negative ? "-" : "") +
        (digits == std::string_view::npos ? std::string("0") : std::string(first.substr(digits)));
    if (lines[1].rfind("/devtools/", 0) != 0) {
        return std::nullopt;
    }
    const std::string text = "ws://127.0.0.1:" + port + lines[1];
    const auto url = Url::parse(text);
    if (!url || !url->port()) {
        return std::nullopt;
    }
    return text;
}

void DevToolsConnection::start() {
    if (state_->started) {
        throw std::logic_error("DevToolsConnection: started twice");
    }
    state_->started = true;
    const auto url = Url::parse(state_->endpoint);
    if (!url || !url->port() || *url->port() <= 0 || *url->port() > 65535) {
        state_->closeAll();
        throw Failure::closed();
    }
    beast::error_code error;
    const auto address = asio::ip::make_address(url->host(), error);
    if (error) {
        state_->closeAll();
        throw Failure::closed();
    }
    std::string target = url->path().empty() ? "/" : url->path();
    if (url->query()) {
        target += "?" + *url->query();
    }

    state_->work.emplace(asio::make_work_guard(state_->io));
    state_->ioThread = std::thread([state = state_.get()] { state->io.run(); });

    auto [connected, resume] = OneShot<void>::make();
    asio::post(state_->io, [state = state_.get(), resume, address, port = *url->port(), target,
                            host = url->host() + ":" + std::to_string(*url->port())]() mutable {
        auto& lowest = beast::get_lowest_layer(state->socket);
        lowest.expires_after(kDevToolsHandshakeLimit);
        lowest.async_connect(
            tcp::endpoint(address, static_cast<unsigned short>(port)),
            [state, resume, host, target](beast::error_code error) mutable {
                if (error) {
                    resume.fail(std::make_exception_ptr(Failure::closed()));
                    return;
                }
                // A command of many kilobytes goes out in several segments; without this the
                // last one waits for the browser's delayed acknowledgement (tens of ms).
                beast::error_code ignored;
                beast::get_lowest_layer(state->socket)
                    .socket()
                    .set_option(tcp::no_delay(true), ignored);
                state->socket.read_message_max(kDevToolsMessageLimit);
                state->socket.async_handshake(
                    host, target, [state, resume](beast::error_code error) mutable {
                        beast::get_lowest_layer(state->socket).expires_never();
                        websocket::stream_base::timeout limits{};
                        limits.handshake_timeout = kDevToolsCloseLimit;  // also bounds closing
                        limits.idle_timeout = websocket::stream_base::none();
                        limits.keep_alive_pings = false;
                        state->socket.set_option(limits);
                        if (error) {
                            resume.fail(std::make_exception_ptr(Failure::closed()));
                            return;
                        }
                        state->readNext();
                        resume.resume();
                    });
            });
    });
    try {
        connected.wait();
    } catch (...) {
        state_->closeAll();
        throw;
    }
}

std::string DevToolsConnection::call(const std::string& method, std::string_view params,
                                     const std::optional<std::string>& session,
                                     Clock::Duration timeout, std::stop_token stop) {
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
    {
        std::lock_guard lock(state_->waiters->mutex);
        if (state_->waiters->isClosed) {
            throw Failure::closed();
        }
        state_->waiters->pending.emplace(id, std::move(resumer));
    }
    auto timer = state_->timers.schedule(
        timeout, [weak = std::weak_ptr<DevToolsWaiters>(state_->waiters), id, method] {
            if (auto waiters = weak.lock()) {
                waiters->fail(id, Failure::timedOut(method));
            }
        });
    asio::post(state_->io, [state = state_.get(), id, text = std::move(text)]() mutable {
        state->outbox.emplace_back(id, std::move(text));
        if (state->outbox.size() == 1) {
            state->writeNext();
        }
    });
    try {
        std::string reply = waiter.wait(stop);
        timer.cancel();
        return reply;
    } catch (const Cancelled&) {
        timer.cancel();
        state_->waiters->take(id);
        throw;
    } catch (...) {
        timer.cancel();
        throw;
    }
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
