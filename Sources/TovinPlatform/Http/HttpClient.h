#pragma once

#include "TovinPlatform/Http/HttpHeaders.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Http/HttpResponse.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tovin {

// An HTTP(S) client over libcurl, in the role of a URL session: one object holds the settings
// shared by a family of calls (headers added to every request, time-outs, which redirects to
// follow, which addresses may be reached); each call makes its own transfer.
//
// Threads: every call may run on any thread, and calls on one client may run at once; the
// client is immutable after construction. The callbacks of Options and of `stream` run on the
// calling thread, inside the call.
//
// Cancellation: each call takes a std::stop_token; a stop request ends the call within a few
// milliseconds (the transfer's wait is woken at once), wherever it is (resolving, connecting,
// sending, receiving), with HttpError (cancelled).
//
// Failures: transport failures throw HttpError with a kind; an HTTP error status is not a
// failure of the call (check `HttpResponse::ensureSuccess`). Exceptions thrown by the caller's
// callbacks end the call and leave it unchanged.
//
// Each call opens its own connection and closes it at the end; nothing is shared between calls.
//
// Safety: TLS peers and host names are always verified, and nothing here can turn that off.
// Only "http" and "https" are spoken. No cookies are kept, nothing is cached, and no proxy
// settings beyond libcurl's standard environment variables are read (with a proxy, the address
// policy sees the proxy's address).
class HttpClient {
  public:
    // Asked before each redirect is followed, with the address of the redirecting response and
    // the absolute address it names. True follows it; false ends the call with the redirect
    // response itself (a 3xx), as a client does that was told not to follow. A followed hop
    // repeats the request as browsers do (303, and 301/302 after a POST, become a GET without
    // the body). When it leaves the origin (scheme, host and port) of the hop before, it keeps
    // only the header fields known to carry no secret (Accept, Accept-Language, Content-Type,
    // User-Agent and the like) and those the request names in `headersKeptAcrossOrigins`.
    using RedirectPolicy = std::function<bool(const std::string& from, const std::string& to)>;
    // Asked before each connection with the numeric address it would reach ("93.184.216.34",
    // "2606:2800::1", "::ffff:127.0.0.1"), after name resolution; false refuses that address
    // (the call fails with HttpError addressRefused unless another address of the host passes).
    using AddressPolicy = std::function<bool(const std::string& address)>;

    struct Options {
        // Added to every request that does not carry a field of the same name.
        HttpHeaders headers;
        // The longest wait for the next byte, connecting included.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // None: no limit on the whole call.
        std::optional<std::chrono::milliseconds> totalTimeout;
        // None: no cap on the body.
        std::optional<std::size_t> maxBodyBytes;
        // None: redirects are never followed.
        RedirectPolicy redirects;
        // None: every address may be reached.
        AddressPolicy addresses;
        // Followed hops at most; one more allowed redirect fails with tooManyRedirects.
        int maxRedirects = 10;
        // True: never through a proxy, whatever the environment says (servers on this computer).
        bool noProxy = false;
        // Tests only: one more certificate (PEM) trusted besides the system's, so that a loopback
        // TLS server with a self-signed certificate can stand in for an https service.
        std::string extraTrustedCertificatePem;
    };

    // Called once with the final response's status, headers and address (body empty) before any
    // body piece; false ends the call at once without reading the body.
    using HeadHandler = std::function<bool(const HttpResponse& head)>;
    // Called with each piece of the final response's body as it arrives; false ends the call
    // quietly, the rest of the body unread.
    using ChunkHandler = std::function<bool(std::string_view piece)>;

    HttpClient();
    explicit HttpClient(Options options);

    // The whole exchange: follows the redirects the policy allows and returns the final
    // response with its body.
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) const;

    // The same exchange with the body handed over piece by piece as it arrives. Returns the
    // final response without its body.
    HttpResponse stream(const HttpRequest& request, const HeadHandler& onHead,
                        const ChunkHandler& onChunk, std::stop_token stop = {}) const;

    const Options& options() const { return options_; }

    // A session for servers on this computer: `like`'s options (or the defaults) with `noProxy`
    // set, so what is sent never leaves the computer through a proxy. Without `like`, one shared
    // session for the whole process.
    static std::shared_ptr<const HttpClient> loopback(const HttpClient* like);

  private:
    Options options_;
};

}  // namespace tovin
