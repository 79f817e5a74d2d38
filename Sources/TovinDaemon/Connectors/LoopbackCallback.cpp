#include "TovinDaemon/Connectors/LoopbackCallback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

constexpr std::size_t kCallbackReadLimit = 16384;
constexpr int kCallbackReadWaitMs = 5000;
constexpr std::string_view kCallbackConnected = "Tovin is connected. You can close this tab.";
constexpr std::string_view kCallbackUnfinished =
    "The sign-in didn't finish. You can close this tab.";
constexpr std::string_view kCallbackRefused = "This sign-in link is not the one Tovin opened.";
constexpr std::string_view kCallbackNotFound = "Not found";

std::string callbackReply(std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

[[noreturn]] void throwSocketError(const char* what) {
    throw Error(std::string("Couldn\u2019t listen for the sign-in: ") + what + ": " +
                std::strerror(errno));
}

}  // namespace

LoopbackCallback::Parameters LoopbackCallback::parameters(std::string_view target) {
    Parameters out;
    const std::optional<Url> url = Url::parse("http://127.0.0.1" + std::string(target));
    if (!url || !url->query()) {
        return out;
    }
    std::string_view query = *url->query();
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::optional<std::string> name = text::percentDecode(item.substr(0, equals));
        const std::optional<std::string> value = text::percentDecode(item.substr(equals + 1));
        if (name && value) {
            out.emplace(*name, *value);  // the first of a name wins
        }
    }
    return out;
}

std::optional<LoopbackCallback::Handled> LoopbackCallback::handle(std::string_view request,
                                                                  std::string_view state) {
    const std::string text = text::repairUtf8(request);
    // Lines end at CR LF only; the first non-empty one is the request line.
    std::string_view rest = text;
    std::string_view first;
    while (!rest.empty() && first.empty()) {
        const std::size_t end = rest.find("\r\n");
        first = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    if (first.empty()) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < first.size();) {
        const std::size_t space = first.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? first.size() : space;
        if (end > at) {
            pieces.push_back(first.substr(at, end - at));
        }
        at = end + 1;
    }
    const std::string_view target = pieces.size() > 1 ? pieces[1] : std::string_view();
    if (!target.starts_with("/callback")) {
        return Handled{callbackReply("404 Not Found", kCallbackNotFound), std::nullopt};
    }
    Parameters given = parameters(target);
    const auto sentState = given.find("state");
    if (sentState == given.end() || sentState->second != state) {
        return Handled{callbackReply("400 Bad Request", kCallbackRefused), std::nullopt};
    }
    const bool failed = given.contains("error");
    return Handled{callbackReply("200 OK", failed ? kCallbackUnfinished : kCallbackConnected),
                   std::move(given)};
}

LoopbackCallback::LoopbackCallback(std::string state, Clock& clock)
    : state_(std::move(state)), clock_(&clock) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throwSocketError("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int saved = errno;
        ::close(listener_);
        errno = saved;
        throwSocketError("bind");
    }
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        ::close(listener_);
        throwSocketError("eventfd");
    }
    reader_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
}

LoopbackCallback::~LoopbackCallback() {
    stop();
    reader_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof(one));
    if (reader_.joinable()) {
        reader_.join();
    }
    ::close(listener_);
    ::close(wake_);
}

void LoopbackCallback::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0 || stop.stop_requested()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string request(kCallbackReadLimit, '\0');
        pollfd readable{connection, POLLIN, 0};
        ssize_t received = 0;
        if (::poll(&readable, 1, kCallbackReadWaitMs) > 0) {
            received = ::recv(connection, request.data(), request.size(), 0);
        }
        if (received > 0) {
            request.resize(static_cast<std::size_t>(received));
            if (std::optional<Handled> handled = handle(request, state_)) {
                ::send(connection, handled->reply.data(), handled->reply.size(), MSG_NOSIGNAL);
                if (handled->callback) {
                    deliver(std::move(*handled->callback));
                }
            }
        }
        ::close(connection);
    }
}

void LoopbackCallback::deliver(Parameters parameters) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(parameters);
    arrived_.request_stop();
}

void LoopbackCallback::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        arrived_.request_stop();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof(one));
}

LoopbackCallback::Parameters LoopbackCallback::wait(Clock::Duration timeout, std::stop_token stop) {
    const Clock::TimePoint deadline = clock_->now() + timeout;
    std::stop_source woken;
    std::stop_token arrived;
    {
        std::lock_guard lock(mutex_);
        arrived = arrived_.get_token();
    }
    std::stop_callback onArrival(arrived, [&] { woken.request_stop(); });
    std::stop_callback onStop(stop, [&] { woken.request_stop(); });
    clock_->sleepUntil(deadline, woken.get_token());
    std::lock_guard lock(mutex_);
    if (answer_) {
        return *answer_;
    }
    if (stopped_) {
        throw AppError::failed("Sign-in stopped");
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    throw AppError::failed("Sign-in timed out");
}

}  // namespace tovin
