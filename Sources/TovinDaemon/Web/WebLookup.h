#pragma once

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Http/HttpClient.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

class Url;

// What a web look-up may reach. `allowed` is the textual rule on an address as written; `address`
// judges the numeric address actually connected to, after name resolution, on every hop. The app
// always uses `WebPolicy::standard()`; tests inject one that also admits their loopback server.
struct WebPolicy {
    std::function<bool(const Url&)> allowed;
    std::function<bool(const std::string& address)> address;

    static WebPolicy standard();
};

// Where the search services answer. The results-page service's domain is its own setting so a
// loopback server can serve pages whose links name the real service.
struct WebEndpoints {
    std::string resultsPage = "https://html.duckduckgo.com/html/";
    std::string resultsDomain = "duckduckgo.com";
    std::string brave = "https://api.search.brave.com/res/v1/web/search";
    std::string tavily = "https://api.tavily.com/search";
    std::string exa = "https://api.exa.ai/search";

    bool operator==(const WebEndpoints&) const = default;
};

// The shared state of web look-ups: one HTTP client with the browser-like headers, the 15 s idle
// and 30 s whole-transfer limits, no cookies or cache, redirects judged by the policy's textual
// rule and connections by its address rule. Immutable after construction; share it freely.
class WebContext {
  public:
    explicit WebContext(WebPolicy policy = WebPolicy::standard(), WebEndpoints endpoints = {});

    const WebPolicy& policy() const { return policy_; }
    const WebEndpoints& endpoints() const { return endpoints_; }
    const HttpClient& client() const { return client_; }

  private:
    WebPolicy policy_;
    WebEndpoints endpoints_;
    HttpClient client_;
};

// Reading the public web as text, without reaching the person's own machine or network.
namespace WebLookup {

inline constexpr std::size_t pageLimit = 10000;
inline constexpr std::size_t rawLimit = 200000;
inline constexpr std::size_t bodyCap = 4'000'000;

struct Page {
    std::string url;  // the address actually read, after redirects
    std::string title;
    std::string text;  // at most the fetch's limit of characters
    bool cut = false;  // the text was longer than the limit

    bool operator==(const Page&) const = default;
};

struct Result {
    std::string title;
    std::string url;
    std::string snippet;

    bool operator==(const Result&) const = default;
};

// Why a fetch or a results-page search failed. Transport failures are HttpError, never this.
class Failure : public Error {
  public:
    enum class Kind { status, notText, notAllowed, noAnswer };

    static Failure forStatus(int code);
    static Failure forNotText(std::string type);
    static Failure forNotAllowed();
    static Failure forNoAnswer();

    Kind kind() const { return kind_; }
    int status() const { return status_; }             // status only
    const std::string& type() const { return type_; }  // notText only: the lower-cased MIME type

    bool operator==(const Failure& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && type_ == other.type_;
    }

  private:
    Failure(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind_;
    int status_ = 0;
    std::string type_;
};

// The textual public-address rule: http(s), a host that is not local, single-label, an IPv6
// literal or a private dotted IPv4 address. Never resolves the name.
bool allowed(const Url& url);
// True when a numeric address (IPv4 or IPv6, as the HTTP client reports the peer) is public.
// IPv4-mapped and NAT64 IPv6 addresses are judged by their IPv4 part; what does not parse is
// refused.
bool publicAddress(std::string_view address);

// The page budget for a model with `context` tokens of context (unknown: `pageLimit`).
std::size_t pageLimitFor(std::optional<int> context);

struct Download {
    std::string body;  // at most `bodyCap` bytes
    HttpResponse response;
};

// One GET through the context's client, the body cut quietly at `bodyCap` bytes. Throws
// Failure::status for a final status outside 200-299 (a refused redirect ends in its 3xx),
// Failure::notAllowed when an address is refused after resolution, else HttpError unchanged.
Download get(const WebContext& web, const std::string& url, std::stop_token stop);

// The whole safe download of an address a model wrote, as readable text of at most `limit`
// characters. Throws Failure or HttpError.
Page fetch(const WebContext& web, std::string_view address, std::size_t limit,
           std::stop_token stop);

struct Readable {
    std::string title;
    std::string text;

    bool operator==(const Readable&) const = default;
};

// The title and line-oriented readable text of an HTML document; relative link addresses are
// resolved against `base`. One linear walk over a parsed tree: never fails, whatever the markup.
Readable readable(std::string_view html, std::string_view base);

// Character references replaced (numeric ones and the few named ones the web uses most).
std::string decode(std::string_view text);
// Markup removed, references decoded, white space folded (line breaks kept with `keepLines`).
std::string plain(std::string_view html, bool keepLines);
// Capture group 1 of the first match (case-insensitive, "." matching line breaks); none when it
// does not match, has no group 1, fails to compile or runs past its time limit.
std::optional<std::string> first(std::string_view pattern, std::string_view text);
// Every match replaced by `replacement`, inserted literally; the text unchanged when the pattern
// does not compile, and from a search past its time limit on.
std::string replace(std::string_view pattern, std::string_view text, std::string_view replacement);

// The keyless search: the service's results page for `query`, read into at most six hits.
// Throws Failure::noAnswer when no hit is usable, Failure::status, or HttpError.
std::vector<Result> search(const WebContext& web, std::string_view query, std::stop_token stop);
// The hits of one results page; an unknown page gives none. Targets pass the same checks as the
// providers' results (http or https, `allowed`, no user information).
std::vector<Result> parseResults(const WebContext& web, std::string_view html);
// The address a result link leads to: the target inside the service's own redirect link, or a
// direct http(s) link; none for the service's other pages and for anything unsafe.
std::optional<std::string> target(const WebContext& web, std::string_view href);
// Whether a result's address may be shown: it parses, is http(s), passes `allowed` and carries
// no user name or password.
bool acceptableResultUrl(const WebContext& web, std::string_view address);

}  // namespace WebLookup
}  // namespace tovin
