#include "TovinPlatform/Http/HttpClient.h"

#include "TovinLazy/curl.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/UrlParts.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace tovin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the transfer loop sleeps between checks of its clocks. A stop request does not
// wait for it: it wakes the loop at once.
constexpr milliseconds kLongestWait{100};

void ensureCurlReady() {
    // The network library loads at the first request.
    if (const char* failure = tovin_lazy_curl_load()) {
        throw HttpError(HttpError::Kind::failed,
                        fmt::format("The network library could not start: {}.", failure));
    }
    // curl_global_init is not safe to run twice at once; a function-local static runs it once.
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) {
        throw HttpError(
            HttpError::Kind::failed,
            fmt::format("The network library could not start: {}.", curl_easy_strerror(ready)));
    }
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

// ---- request checks -------------------------------------------------------------------------

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, isTokenChar);
}

// A value with CR, LF or NUL would end the field early and let the rest pass as fields (or a
// request) of its own.
bool isFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void checkRequest(const HttpRequest& request) {
    if (!isToken(request.method)) {
        throw HttpError(HttpError::Kind::invalidRequest,
                        fmt::format("“{}” isn’t an HTTP method.", request.method));
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) {
            throw HttpError(HttpError::Kind::invalidRequest,
                            fmt::format("The header “{}” can’t be sent as it is.", name));
        }
    }
}

// The address for a sentence, without its query or fragment (where keys tend to sit).
std::string addressForMessage(std::string_view url) {
    constexpr std::size_t kLongest = 200;
    url = url.substr(0, url.find_first_of("?#"));
    std::string text(url.substr(0, kLongest));
    if (url.size() > kLongest) {
        text += "…";
    }
    return text;
}

HttpError invalidUrl(std::string_view url) {
    return HttpError(
        HttpError::Kind::invalidUrl,
        fmt::format("“{}” isn’t a web address Tovin can open.", addressForMessage(url)));
}

void checkUrl(const std::string& url) {
    const auto parts = UrlParts::parse(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        throw invalidUrl(url);
    }
}

// Header fields that follow a redirect to another origin by default.
bool carriesNoSecret(std::string_view name) {
    for (const std::string_view safe :
         {"Accept", "Accept-Language", "Accept-Encoding", "Content-Type", "Content-Language",
          "Content-Encoding", "Content-Length", "User-Agent", "Cache-Control", "Pragma"}) {
        if (HttpHeaders::sameName(safe, name)) {
            return true;
        }
    }
    return false;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request for the next hop, as browsers make it: 303 asks for a GET, and so do 301 and 302
// after a POST; 307 and 308 repeat the request. Credentials stay with their origin.
HttpRequest redirected(const HttpRequest& from, int status, const std::string& to) {
    HttpRequest next = from;
    next.url = to;
    const bool toGet = (status == 303 && from.method != "HEAD") ||
                       ((status == 301 || status == 302) && from.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body.clear();
        for (const auto* name :
             {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"}) {
            next.headers.remove(name);
        }
    }
    const auto fromParts = UrlParts::parse(from.url);
    const auto toParts = UrlParts::parse(to);
    if (!fromParts || !toParts || fromParts->origin() != toParts->origin()) {
        // A service's key travels under any name ("X-Api-Key", "X-Subscription-Token", "api-key"),
        // so another origin gets only what is known to carry none.
        HttpHeaders kept;
        for (const auto& [name, value] : next.headers) {
            if (carriesNoSecret(name) ||
                std::any_of(from.headersKeptAcrossOrigins.begin(),
                            from.headersKeptAcrossOrigins.end(), [&](const std::string& allowed) {
                                return HttpHeaders::sameName(allowed, name);
                            })) {
                kept.add(name, value);
            }
        }
        next.headers = std::move(kept);
    }
    return next;
}

// ---- one hop --------------------------------------------------------------------------------

enum class Abort {
    none,
    cancelled,
    idle,
    total,
    tooLarge,
    tooManyRedirects,
    follow,           // a redirect the policy allowed: the next hop takes over
    stoppedByCaller,  // a handler answered false: the call ends quietly
    callbackThrew,
};

struct Limits {
    milliseconds idle;
    std::optional<milliseconds> total;
    std::optional<Clock::time_point> deadline;
    std::optional<std::size_t> maxBody;
};

// The state of one transfer, shared with libcurl's callbacks, which all run on the calling
// thread inside curl_multi_perform.
struct Hop {
    Hop(const HttpRequest& request, const HttpClient::Options& options, const Limits& limits,
        const std::stop_token& stop, const HttpClient::HeadHandler& onHead,
        const HttpClient::ChunkHandler& onChunk, int hopsFollowed)
        : request(request),
          options(options),
          limits(limits),
          stop(stop),
          onHead(onHead),
          onChunk(onChunk),
          hopsFollowed(hopsFollowed) {}

    const HttpRequest& request;
    const HttpClient::Options& options;
    const Limits& limits;
    const std::stop_token& stop;
    const HttpClient::HeadHandler& onHead;
    const HttpClient::ChunkHandler& onChunk;
    int hopsFollowed;

    int status = 0;
    std::vector<HttpHeaders::Field> fields;  // as they arrive
    HttpHeaders headers;                     // once the head is complete
    bool headDone = false;
    std::string redirectTarget;
    std::size_t bodyBytes = 0;

    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;

    Abort abort = Abort::none;
    std::exception_ptr thrown;
    std::string refusedAddress;

    HttpResponse head() const { return HttpResponse{status, headers, {}, request.url}; }

    // True when the call must end now (the reason is left in `abort`).
    bool overLimits() {
        if (abort != Abort::none) {
            return true;
        }
        const auto now = Clock::now();
        if (stop.stop_requested()) {
            abort = Abort::cancelled;
        } else if (limits.deadline && now >= *limits.deadline) {
            abort = Abort::total;
        } else if (now - lastActivity >= limits.idle) {
            abort = Abort::idle;
        }
        return abort != Abort::none;
    }

    // True when the caller stopped or the whole call's time has run out (the reason is left in
    // `abort`). Asked before each piece of the body: while more keeps coming, libcurl reads on
    // and looks at the time only between its rounds of reading, which a slow reader of a fast
    // stream can stretch far past the deadline.
    bool pastDeadline() {
        if (stop.stop_requested()) {
            fail(Abort::cancelled);
        } else if (limits.deadline && Clock::now() >= *limits.deadline) {
            fail(Abort::total);
        }
        return abort != Abort::none;
    }

    milliseconds nextWait() const {
        const auto now = Clock::now();
        auto until = lastActivity + limits.idle;
        if (limits.deadline) {
            until = std::min(until, *limits.deadline);
        }
        const auto left = std::chrono::ceil<milliseconds>(until - now);
        return std::clamp(left, milliseconds(1), kLongestWait);
    }

    void fail(Abort reason) {
        if (abort == Abort::none) {
            abort = reason;
        }
    }

    void caught() {
        thrown = std::current_exception();
        fail(Abort::callbackThrew);
    }

    // Called once the final head of this hop is in: follow a redirect, or hand the head over.
    void headComplete() {
        headDone = true;
        headers = {};
        for (auto& [name, value] : fields) {
            headers.add(std::move(name), std::move(value));
        }
        fields.clear();
        if (isRedirect(status)) {
            const auto location = headers.value("Location");
            const auto target = location ? UrlParts::resolve(request.url, *location) : std::nullopt;
            const auto targetParts = target ? UrlParts::parse(*target) : std::nullopt;
            const bool followable =
                targetParts && (targetParts->scheme == "http" || targetParts->scheme == "https");
            if (followable && options.redirects && options.redirects(request.url, *target)) {
                if (hopsFollowed >= options.maxRedirects) {
                    fail(Abort::tooManyRedirects);
                    return;
                }
                redirectTarget = *target;
                fail(Abort::follow);
                return;
            }
        }
        // A declared length over the cap fails before any of the body is read.
        if (limits.maxBody && request.method != "HEAD" && !headers.contains("Content-Encoding")) {
            if (const auto length = headers.value("Content-Length")) {
                char* end = nullptr;
                const unsigned long long declared = std::strtoull(length->c_str(), &end, 10);
                if (end != length->c_str() && declared > *limits.maxBody) {
                    fail(Abort::tooLarge);
                    return;
                }
            }
        }
        if (onHead && !onHead(head())) {
            fail(Abort::stoppedByCaller);
        }
    }

    void headerLine(std::string_view line) {
        lastActivity = Clock::now();
        if (headDone) {
            return;  // trailers after a chunked body
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            // A new status line: the first, or the one after an informational (1xx) head.
            status = 0;
            fields.clear();
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            }
            return;
        }
        if (line.empty()) {
            if (status >= 200) {
                headComplete();
            }
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            // An obsolete folded continuation of the field before.
            fields.back().second += ' ';
            fields.back().second += trim(line);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        fields.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }

    void bodyPiece(std::string_view piece) {
        lastActivity = Clock::now();
        if (!headDone) {
            headComplete();
            if (abort != Abort::none) {
                return;
            }
        }
        bodyBytes += piece.size();
        if (limits.maxBody && bodyBytes > *limits.maxBody) {
            fail(Abort::tooLarge);
            return;
        }
        if (onChunk && !onChunk(piece)) {
            fail(Abort::stoppedByCaller);
        }
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    }
};

// ---- libcurl callbacks (C linkage; nothing may be thrown through them) ----------------------

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    try {
        hop.headerLine(std::string_view(data, length));
    } catch (...) {
        hop.caught();
    }
    return hop.abort == Abort::none ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    if (hop.pastDeadline()) {
        return 0;
    }
    try {
        hop.bodyPiece(std::string_view(data, length));
    } catch (...) {
        hop.caught();
    }
    return hop.abort == Abort::none ? length : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& hop = *static_cast<Hop*>(user);
    if (downloaded != hop.lastDown || uploaded != hop.lastUp) {
        hop.lastDown = downloaded;
        hop.lastUp = uploaded;
        hop.lastActivity = Clock::now();
    }
    return hop.overLimits() ? 1 : 0;
}

std::string numericAddress(const curl_sockaddr& address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (address.family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_addr;
    } else if (address.family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_addr;
    }
    if (raw == nullptr || inet_ntop(address.family, raw, text.data(), text.size()) == nullptr) {
        return {};
    }
    return text.data();
}

curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& hop = *static_cast<Hop*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && hop.options.addresses) {
        const std::string numeric = numericAddress(*address);
        try {
            if (!hop.options.addresses(numeric)) {
                hop.refusedAddress = numeric;
                return CURL_SOCKET_BAD;
            }
        } catch (...) {
            hop.caught();
            return CURL_SOCKET_BAD;
        }
    }
    // Close-on-exec, so that a child process started meanwhile on another thread does not
    // inherit the connection.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// ---- the transfer ---------------------------------------------------------------------------

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
        throw HttpError(
            HttpError::Kind::failed,
            fmt::format("The network library refused a setting ({}).", static_cast<int>(option)));
    }
}

List headerList(const HttpRequest& request) {
    List list;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        list.release();
        list.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way to send a field with an empty value ("Name:" would drop it).
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!request.headers.contains("Expect")) {
        append("Expect:");  // no 100-continue round trip before large bodies
    }
    if (!request.headers.contains("Content-Type")) {
        append("Content-Type:");  // libcurl would otherwise call every body a form
    }
    return list;
}

void configure(CURL* easy, const HttpRequest& request, const curl_slist* headers, Hop& hop,
               char* errorText) {
    set(easy, CURLOPT_URL, request.url.c_str());
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!hop.options.extraTrustedCertificatePem.empty()) {
        // The system's bundle plus the one certificate; libcurl copies the blob.
        std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        std::string bundle((std::istreambuf_iterator<char>(system)),
                           std::istreambuf_iterator<char>());
        bundle += "\n" + hop.options.extraTrustedCertificatePem;
        curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
        set(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_ACCEPT_ENCODING, "");
    set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(easy, CURLOPT_ERRORBUFFER, errorText);
    set(easy, CURLOPT_HTTPHEADER, headers);
    set(easy, CURLOPT_HEADERFUNCTION, onHeader);
    set(easy, CURLOPT_HEADERDATA, &hop);
    set(easy, CURLOPT_WRITEFUNCTION, onBody);
    set(easy, CURLOPT_WRITEDATA, &hop);
    set(easy, CURLOPT_NOPROGRESS, 0L);
    set(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    set(easy, CURLOPT_XFERINFODATA, &hop);
    set(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    set(easy, CURLOPT_OPENSOCKETDATA, &hop);
    if (hop.options.noProxy) {
        set(easy, CURLOPT_NOPROXY, "*");
    }

    const std::string& method = request.method;
    if (method == "HEAD") {
        set(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && request.body.empty()) {
        set(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
            set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (method != "POST") {
            set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }
}

// Runs the transfer until libcurl ends it or the hop's limits do. Returns libcurl's result.
CURLcode perform(CURL* easy, Hop& hop) {
    Multi multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        throw HttpError(HttpError::Kind::failed, "The network library could not start a request.");
    }
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy};
    // Declared after `multi`, so it is gone before the multi handle is cleaned up.
    std::stop_callback wake(hop.stop, [handle = multi.get()] { curl_multi_wakeup(handle); });

    while (true) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            throw HttpError(HttpError::Kind::failed, "The network library failed.");
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                return message->data.result;
            }
        }
        if (hop.overLimits()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(hop.nextWait().count()), nullptr);
    }
}

HttpError transportError(CURLcode code, CURL* easy, const Hop& hop, const char* errorText) {
    using Kind = HttpError::Kind;
    const std::string host = UrlParts::hostForMessage(hop.request.url);
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            // A web address was asked: libcurl says the same of an answer that isn't HTTP (an
            // interim status followed by anything else), which is the server's fault.
            if (const auto parts = UrlParts::parse(hop.request.url);
                code == CURLE_UNSUPPORTED_PROTOCOL && parts &&
                (parts->scheme == "http" || parts->scheme == "https")) {
                return HttpError(Kind::failed,
                                 fmt::format("{} answered in a way Tovin can’t read.", host));
            }
            return invalidUrl(hop.request.url);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpError(Kind::cannotConnect,
                             fmt::format("Tovin couldn’t find the server {}.", host));
        case CURLE_COULDNT_CONNECT:
            if (!hop.refusedAddress.empty()) {
                return HttpError(Kind::addressRefused,
                                 fmt::format("Tovin won’t connect to {}: its address {} isn’t "
                                             "allowed here.",
                                             host, hop.refusedAddress));
            }
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) {
                return HttpError(Kind::notConnected,
                                 "This computer isn’t connected to the internet.");
            }
            return HttpError(Kind::cannotConnect,
                             fmt::format("Tovin couldn’t connect to {}.", host));
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::timedOut(HttpError::Timeout::idle, host, hop.limits.idle);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return HttpError(Kind::secureConnectionFailed,
                             fmt::format("Tovin couldn’t make a secure connection to {}.", host));
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpError(Kind::connectionLost,
                             fmt::format("The connection to {} was lost.", host));
        default:
            break;
    }
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return HttpError(Kind::failed, fmt::format("The request to {} failed: {}", host, detail));
}

struct HopResult {
    HttpResponse head;
    std::optional<std::string> follow;  // the next hop's address
};

HopResult runHop(const HttpRequest& request, const HttpClient::Options& options,
                 const Limits& limits, int hopsFollowed, const std::stop_token& stop,
                 const HttpClient::HeadHandler& onHead, const HttpClient::ChunkHandler& onChunk) {
    Easy easy(curl_easy_init());
    if (!easy) {
        throw HttpError(HttpError::Kind::failed, "The network library could not start a request.");
    }
    Hop hop(request, options, limits, stop, onHead, onChunk, hopsFollowed);
    const List headers = headerList(request);
    std::array<char, CURL_ERROR_SIZE> errorText{};
    configure(easy.get(), request, headers.get(), hop, errorText.data());

    const CURLcode result = perform(easy.get(), hop);
    if (result == CURLE_OK && hop.abort == Abort::none && !hop.headDone) {
        hop.headComplete();  // a response that ended without any body byte
    }

    const std::string host = UrlParts::hostForMessage(request.url);
    switch (hop.abort) {
        case Abort::none:
            break;
        case Abort::callbackThrew:
            std::rethrow_exception(hop.thrown);
        case Abort::cancelled:
            throw HttpError(HttpError::Kind::cancelled,
                            fmt::format("The request to {} was cancelled.", host));
        case Abort::idle:
            throw HttpError::timedOut(HttpError::Timeout::idle, host, limits.idle);
        case Abort::total:
            throw HttpError::timedOut(HttpError::Timeout::total, host, *limits.total);
        case Abort::tooLarge:
            throw HttpError(
                HttpError::Kind::tooLarge,
                fmt::format("The answer from {} is larger than {} bytes.", host, *limits.maxBody));
        case Abort::tooManyRedirects:
            throw HttpError(
                HttpError::Kind::tooManyRedirects,
                fmt::format("{} redirected more than {} times.", host, options.maxRedirects));
        case Abort::follow:
            return HopResult{hop.head(), hop.redirectTarget};
        case Abort::stoppedByCaller:
            return HopResult{hop.head(), std::nullopt};
    }
    if (result != CURLE_OK) {
        throw transportError(result, easy.get(), hop, errorText.data());
    }
    return HopResult{hop.head(), std::nullopt};
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {}

std::shared_ptr<const HttpClient> HttpClient::loopback(const HttpClient* like) {
    Options options = like != nullptr ? like->options() : Options{};
    options.noProxy = true;
    if (like != nullptr) {
        return std::make_shared<const HttpClient>(std::move(options));
    }
    static const auto shared = std::make_shared<const HttpClient>(std::move(options));
    return shared;
}

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
    std::string body;
    HttpResponse head = stream(
        request, nullptr,
        [&](std::string_view piece) {
            body.append(piece);
            return true;
        },
        std::move(stop));
    head.body = std::move(body);
    return head;
}

HttpResponse HttpClient::stream(const HttpRequest& request, const HeadHandler& onHead,
                                const ChunkHandler& onChunk, std::stop_token stop) const {
    ensureCurlReady();
    const auto started = Clock::now();

    HttpRequest current = request;
    for (const auto& [name, value] : options_.headers) {
        if (!current.headers.contains(name)) {
            current.headers.add(name, value);
        }
    }
    checkRequest(current);
    checkUrl(current.url);

    Limits limits;
    limits.idle = request.idleTimeout.value_or(options_.idleTimeout);
    limits.total = request.totalTimeout ? request.totalTimeout : options_.totalTimeout;
    if (limits.total) {
        limits.deadline = started + *limits.total;
    }
    limits.maxBody = request.maxBodyBytes ? request.maxBodyBytes : options_.maxBodyBytes;

    if (stop.stop_requested()) {
        throw HttpError(
            HttpError::Kind::cancelled,
            fmt::format("The request to {} was cancelled.", UrlParts::hostForMessage(current.url)));
    }

    for (int hops = 0;; ++hops) {
        HopResult result = runHop(current, options_, limits, hops, stop, onHead, onChunk);
        if (!result.follow) {
            return result.head;
        }
        current = redirected(current, result.head.status, *result.follow);
    }
}

}  // namespace tovin
