#include "TovinComputer/Browser/ChromeBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "TovinComputer/Browser/MappedCode.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/HostName.h"

namespace fs = std::filesystem;

namespace tovin {
namespace {

constexpr std::size_t kBridgeMaxPath = 103;
constexpr std::size_t kBridgeReadSize = 65'536;
// The bridge relays the extension's messages of up to 64 MiB, one a line.
constexpr std::size_t kBridgeLineLimit = 64u << 20;

// The links this app holds, so a status check can tell one is open without connecting.
std::mutex& bridgeRegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<ChromeBridge>>& bridgeRegistry() {
    static std::vector<std::weak_ptr<ChromeBridge>> links;
    return links;
}

// The app keeps itself not dumpable, so that no other program of the account can read or write
// its memory or trace it; the bridge program serves it only once it has read, in /proc, what the
// app runs, which such a process shows to root alone. While a link connects the app opens itself
// to that check, and closes again as soon as the bridge has answered. Links connect from any
// thread: the first to open and the last to close decide.
class CheckWindow {
  public:
    CheckWindow() {
        std::lock_guard lock(mutex());
        if (openCount()++ == 0) {
            closedBefore() = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
            if (closedBefore()) {
                ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
            }
        }
    }
    ~CheckWindow() { close(); }
    CheckWindow(const CheckWindow&) = delete;
    CheckWindow& operator=(const CheckWindow&) = delete;

    void close() {
        if (std::exchange(closed_, true)) {
            return;
        }
        std::lock_guard lock(mutex());
        if (--openCount() == 0 && closedBefore()) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        }
    }

  private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static int& openCount() {
        static int count = 0;
        return count;
    }
    static bool& closedBefore() {
        static bool closed = false;
        return closed;
    }
    bool closed_ = false;
};

// The bridge's answer to the key: the first line it sends a client it took, before anything of
// the browser's. Read a byte at a time, so nothing after it is taken from the link's reader.
bool heardChecked(int fd) {
    constexpr std::string_view checked = R"({"bridge":"checked"})";
    const auto deadline = std::chrono::steady_clock::now() + ChromeBridge::helloTimeout;
    std::string line;
    while (line.size() <= checked.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (byte == '\n') {
            return line == checked;
        }
        line += byte;
    }
    return false;
}

// A /proc file of this process read whole (its size says nothing); nothing when it can't be read.
std::optional<std::string> readOwnProcFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::close(fd);
            return got == 0 ? std::optional(std::move(text)) : std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Where this process runs code from that is neither Tovin's own nor a folder only root can
// change, or a tracer it has; nothing when neither. Paths found fine once are not looked at again.
std::optional<std::string> foreignCodeInThisProcess(bool withTracers) {
    static std::mutex mutex;
    static std::vector<std::string> checked;
    static const std::string own = [] {
        std::error_code error;
        const fs::path program = fs::canonical("/proc/self/exe", error);
        return error ? std::string("/nonexistent") : bridge::appCodeFolder(program.string());
    }();
    if (withTracers) {
        std::error_code error;
        for (const fs::directory_entry& thread : fs::directory_iterator("/proc/self/task", error)) {
            const std::optional<std::string> status = readOwnProcFile(thread.path() / "status");
            const std::size_t at = status ? status->find("\nTracerPid:") : std::string::npos;
            if (at != std::string::npos &&
                std::strtol(status->c_str() + at + 11, nullptr, 10) != 0) {
                return "traced by another program";
            }
        }
    }
    const std::optional<std::string> maps = readOwnProcFile("/proc/self/maps");
    if (!maps) {
        return "its own mapped files can't be read";
    }
    std::lock_guard lock(mutex);
    if (std::optional<std::string> stranger = bridge::strangerIn(*maps, own, checked)) {
        return "it loaded " + *stranger;
    }
    return std::nullopt;
}

std::string bridgeLabel(const Json& message) {
    if (auto method = message.find("method"); method != message.end() && method->is_string()) {
        return method->get<std::string>();
    }
    if (auto type = message.find("type"); type != message.end() && type->is_string()) {
        return type->get<std::string>();
    }
    return "request";
}

}  // namespace

// Everything the reader thread and the time-outs touch: they hold it weakly, never the link, so
// the link's threads are never ended from one of themselves.
struct ChromeBridge::State {
    State(int socket, fs::path socketPath) : fd(socket), path(std::move(socketPath)) {}

    void receive(std::string_view line);
    void fail(std::int64_t id, const Failure& failure);
    void shutdown();

    mutable std::mutex mutex;
    int fd;
    fs::path path;
    std::map<std::int64_t, OneShot<std::string>::Resumer> pending;
    std::int64_t nextID = 1;
    std::set<std::int64_t> tabs;
    bool closed = false;
    std::mutex writeMutex;
    SiteList sites;
    std::optional<std::vector<std::string>> sentSites;
};

struct ChromeBridge::Threads {
    explicit Threads(Clock& clock) : timers(clock) {}
    DelayedExecutor timers;
    std::jthread reader;
};

fs::path ChromeBridge::socketPath() {
    return AppPaths::current().applicationSupport() / "chrome.sock";
}

fs::path ChromeBridge::keyPath(const fs::path& socket) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime) / "tovin" / "chrome.key";
    }
    return socket.parent_path() / "chrome.key";
}

std::string ChromeBridge::keyLine(const fs::path& socket) {
    static std::mutex mutex;
    static std::map<fs::path, std::string> written;
    const fs::path path = keyPath(socket);
    std::lock_guard lock(mutex);
    auto found = written.find(path);
    if (found == written.end()) {
        unsigned char bytes[32];
        std::size_t have = 0;
        while (have < sizeof bytes) {
            const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
            if (got < 0 && errno != EINTR) {
                throw FileError("No random bytes for the bridge's key", path,
                                std::error_code(errno, std::generic_category()));
            }
            have += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        std::string key;
        for (const unsigned char byte : bytes) {
            constexpr std::string_view digits = "0123456789abcdef";
            key += digits[byte >> 4];
            key += digits[byte & 15];
        }
        files::createPrivateDirectories(path.parent_path());
        files::writeAtomically(path, key + "\n");
        found = written.emplace(path, std::move(key)).first;
    }
    return "key " + found->second + "\n";
}

ChromeBridge::ChromeBridge(int fd, fs::path path, Clock& clock)
    : state_(std::make_shared<State>(fd, std::move(path))),
      threads_(std::make_unique<Threads>(clock)) {}

ChromeBridge::~ChromeBridge() {
    shutdown();
    if (threads_->reader.joinable()) {
        threads_->reader.join();
    }
    threads_.reset();
    ::close(state_->fd);
}

std::shared_ptr<ChromeBridge> ChromeBridge::connect(const fs::path& path, Clock& clock) {
    const std::string text = path.string();
    if (text.size() > kBridgeMaxPath) {
        throw Failure::notRunning();
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw Failure::notRunning();
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        throw Failure::notRunning();
    }
    // Only the bridge program of this user may speak for the person's Chrome.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        throw Failure::notRunning();
    }
    // The bridge takes the app for its client only with this launch's key, and checks what the
    // app runs once the key has come.
    CheckWindow window;
    try {
        const std::string key = keyLine(path);
        if (::send(fd, key.data(), key.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(key.size())) {
            ::close(fd);
            throw Failure::notRunning();
        }
    } catch (const FileError&) {
        ::close(fd);
        throw Failure::notRunning();
    }
    const bool checked = heardChecked(fd);
    window.close();
    // Whatever came in while the window was open stays: a tracer, code loaded since the check.
    if (!checked || foreignCodeInThisProcess(true)) {
        ::close(fd);
        throw Failure::notRunning();
    }
    std::shared_ptr<ChromeBridge> link(new ChromeBridge(fd, path, clock));
    link->startReading();
    try {
        link->request(Json{{"type", "hello"}}, helloTimeout);
    } catch (const Failure&) {
        link->shutdown();
        throw Failure::notRunning();
    }
    {
        std::lock_guard guard(bridgeRegistryMutex());
        auto& links = bridgeRegistry();
        std::erase_if(links, [](const auto& weak) { return weak.expired(); });
        links.push_back(link);
    }
    return link;
}

bool ChromeBridge::isAvailable(const fs::path& path, Clock& clock) {
    {
        std::lock_guard guard(bridgeRegistryMutex());
        for (const auto& weak : bridgeRegistry()) {
            if (auto link = weak.lock(); link && !link->isClosed() && link->state_->path == path) {
                return true;
            }
        }
    }
    try {
        connect(path, clock)->shutdown();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

void ChromeBridge::startReading() {
    std::weak_ptr<State> weak = state_;
    const int fd = state_->fd;
    threads_->reader = std::jthread([weak, fd] {
        std::string buffer;
        std::vector<char> chunk(kBridgeReadSize);
        for (;;) {
            const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            // Only the new bytes can end a line: a long line is never searched twice.
            std::size_t start = 0;
            std::size_t end = buffer.size();
            buffer.append(chunk.data(), static_cast<std::size_t>(got));
            for (; (end = buffer.find('\n', end)) != std::string::npos; start = ++end) {
                if (auto state = weak.lock()) {
                    state->receive(std::string_view(buffer).substr(start, end - start));
                }
            }
            buffer.erase(0, start);
            if (buffer.size() > kBridgeLineLimit) {
                break;  // longer than any message the bridge relays
            }
        }
        if (auto state = weak.lock()) {
            state->shutdown();
        }
    });
}

void ChromeBridge::State::receive(std::string_view line) {
    const Json message = tryParseJson(line).value_or(Json());
    if (!message.is_object()) {
        return;
    }
    std::lock_guard guard(mutex);
    if (message.contains("event")) {
        if (auto tab = message.find("tab"); tab != message.end() && tab->is_number_integer()) {
            tabs.erase(tab->get<std::int64_t>());
        }
        return;
    }
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) {
        return;
    }
    auto waiting = pending.find(id->get<std::int64_t>());
    if (waiting == pending.end()) {
        return;
    }
    OneShot<std::string>::Resumer resumer = std::move(waiting->second);
    pending.erase(waiting);
    if (auto error = message.find("error"); error != message.end() && error->is_string()) {
        resumer.fail(std::make_exception_ptr(Failure::failed(error->get<std::string>())));
        return;
    }
    std::string bytes = "{}";
    if (auto result = message.find("result");
        result != message.end() && (result->is_object() || result->is_array())) {
        try {
            bytes = result->dump();
        } catch (const Json::exception&) {
            bytes = "{}";
        }
    }
    resumer.resume(std::move(bytes));
}

void ChromeBridge::State::fail(std::int64_t id, const Failure& failure) {
    std::lock_guard guard(mutex);
    auto waiting = pending.find(id);
    if (waiting == pending.end()) {
        return;
    }
    waiting->second.fail(std::make_exception_ptr(failure));
    pending.erase(waiting);
}

std::string ChromeBridge::request(Json message, Clock::Duration timeout, std::stop_token stop) {
    auto [answer, resumer] = OneShot<std::string>::make();
    std::int64_t id = 0;
    std::string line;
    const std::string label = bridgeLabel(message);
    {
        std::lock_guard guard(state_->mutex);
        if (state_->closed) {
            throw Failure::closed();
        }
        id = state_->nextID++;
        message["id"] = id;
        line = message.dump() + "\n";
        state_->pending.emplace(id, std::move(resumer));
    }
    // Code the app loaded since the bridge checked it (a plugin, a module) is checked here by the
    // same rule: the bridge can no longer read what the app runs.
    if (const std::optional<std::string> foreign = foreignCodeInThisProcess(false)) {
        shutdown();
        throw Failure::failed("Tovin stopped working in your Chrome: " + *foreign +
                              ", which is neither Tovin's nor the system's");
    }
    std::weak_ptr<State> weak = state_;
    DelayedExecutor::Handle timer = threads_->timers.schedule(timeout, [weak, id, label] {
        if (auto state = weak.lock()) {
            state->fail(id, Failure::timedOut(label));
        }
    });
    bool written = false;
    {
        std::lock_guard guard(state_->writeMutex);
        // MSG_NOSIGNAL: a peer that went away is an error here, never a signal that ends the app.
        const ssize_t sent = ::send(state_->fd, line.data(), line.size(), MSG_NOSIGNAL);
        written = sent == static_cast<ssize_t>(line.size());
    }
    if (!written) {
        state_->fail(id, Failure::closed());
    }
    try {
        std::string reply = answer.wait(stop);
        timer.cancel();
        return reply;
    } catch (const Cancelled&) {
        timer.cancel();
        std::lock_guard guard(state_->mutex);
        state_->pending.erase(id);
        throw;
    } catch (...) {
        timer.cancel();
        throw;
    }
}

void ChromeBridge::allowSites(SiteList sites) {
    std::lock_guard guard(state_->mutex);
    state_->sites = std::move(sites);
}

void ChromeBridge::sendSites(std::stop_token stop) {
    SiteList source;
    {
        std::lock_guard guard(state_->mutex);
        source = state_->sites;
    }
    std::vector<std::string> sites;
    if (source) {
        for (const std::string& site : source()) {
            if (std::string host = text::canonicalHost(site); !host.empty()) {
                sites.push_back(std::move(host));
            }
        }
    }
    {
        std::lock_guard guard(state_->mutex);
        if (state_->sentSites == sites) {
            return;
        }
    }
    request(Json{{"type", "sites"}, {"sites", sites}}, sitesTimeout, stop);
    std::lock_guard guard(state_->mutex);
    state_->sentSites = std::move(sites);
}

std::int64_t ChromeBridge::openTab(const std::optional<std::string>& url, std::stop_token stop) {
    sendSites(stop);
    Json message{{"type", "open"}};
    if (url) {
        message["url"] = *url;
    }
    const Json reply =
        tryParseJson(request(std::move(message), openTimeout, stop)).value_or(Json());
    if (reply.is_object()) {
        if (auto tab = reply.find("tab"); tab != reply.end() && tab->is_number_integer()) {
            const auto number = tab->get<std::int64_t>();
            std::lock_guard guard(state_->mutex);
            state_->tabs.insert(number);
            return number;
        }
    }
    throw Failure::failed("No tab");
}

void ChromeBridge::focus(std::int64_t tab, std::stop_token stop) {
    try {
        request(Json{{"type", "focus"}, {"tab", tab}}, focusTimeout, stop);
    } catch (const Failure&) {
    }
}

std::optional<std::int64_t> ChromeBridge::tabOf(const std::optional<std::string>& session) {
    if (!session || session->empty()) {
        return std::nullopt;
    }
    std::string_view text = *session;
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string ChromeBridge::call(const std::string& method, std::string_view params,
                               const std::optional<std::string>& session, Clock::Duration timeout,
                               std::stop_token stop) {
    const std::optional<std::int64_t> tab = tabOf(session);
    {
        std::lock_guard guard(state_->mutex);
        if (!tab || !state_->tabs.contains(*tab)) {
            throw Failure::closed();
        }
    }
    sendSites(stop);
    const Json parsed = tryParseJson(params).value_or(Json::object());
    return request(Json{{"type", "cdp"}, {"tab", *tab}, {"method", method}, {"params", parsed}},
                   timeout, stop);
}

bool ChromeBridge::isOpen(const std::optional<std::string>& session) {
    const std::optional<std::int64_t> tab = tabOf(session);
    std::lock_guard guard(state_->mutex);
    return !state_->closed && tab && state_->tabs.contains(*tab);
}

void ChromeBridge::close(const std::optional<std::string>& session) {
    const std::optional<std::int64_t> tab = tabOf(session);
    if (!tab) {
        return;
    }
    {
        std::lock_guard guard(state_->mutex);
        if (state_->tabs.erase(*tab) == 0) {
            return;
        }
    }
    try {
        request(Json{{"type", "close"}, {"tab", *tab}}, closeTimeout);
    } catch (const Failure&) {
    }
}

void ChromeBridge::shutdown() {
    state_->shutdown();
}

void ChromeBridge::State::shutdown() {
    std::map<std::int64_t, OneShot<std::string>::Resumer> waiting;
    {
        std::lock_guard guard(mutex);
        if (closed) {
            return;
        }
        closed = true;
        // The descriptor itself is closed with the link, after the reader is done with it.
        ::shutdown(fd, SHUT_RDWR);
        waiting = std::move(pending);
        pending.clear();
        tabs.clear();
    }
    for (auto& [id, resumer] : waiting) {
        resumer.fail(std::make_exception_ptr(Failure::closed()));
    }
}

bool ChromeBridge::isClosed() const {
    std::lock_guard guard(state_->mutex);
    return state_->closed;
}

std::set<std::int64_t> ChromeBridge::tabs() const {
    std::lock_guard guard(state_->mutex);
    return state_->tabs;
}

}  // namespace tovin
