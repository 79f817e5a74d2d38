#include "TovinDaemon/Web/WebLookup.h"

#include "TovinCore/Limits/CallLimits.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Pdf/PdfText.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tovin {

namespace {

// A current Chromium on Linux, in the reduced form Chromium itself sends: sites answer with
// Linux downloads and Ctrl shortcuts.
const char* const kWebUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
    "Safari/537.36";
const char* const kWebAccept =
    "text/html,application/xhtml+xml,application/pdf,text/plain;q=0.9,*/*;q=0.5";

bool webAllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain decimal, saturating: a piece such as "99999999999" is simply large.
std::uint64_t webDecimal(std::string_view s) {
    std::uint64_t value = 0;
    for (char c : s) {
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 20);
    }
    return value;
}

bool webPublicIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if (a == 0 || a == 10 || a == 127 || a >= 224)
        return false;
    // IETF protocol assignments, benchmarking, and the three documentation networks: none is a
    // site on the internet, and a local network may well use them.
    if (a == 192 && b == 0 && (c == 0 || c == 2))
        return false;
    if (a == 198 && (b == 18 || b == 19))
        return false;
    if ((a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113))
        return false;
    if (a == 169 && b == 254)
        return false;
    if (a == 172 && b >= 16 && b <= 31)
        return false;
    if (a == 192 && b == 168)
        return false;
    if (a == 100 && b >= 64 && b <= 127)
        return false;
    return true;
}

std::string webMimeType(const HttpResponse& response) {
    auto value = response.headers.value("Content-Type");
    if (!value)
        return {};
    std::string_view type = *value;
    type = type.substr(0, type.find(';'));
    return text::lowercased(text::trimWhitespaceAndNewlines(type));
}

std::string webLastPathComponent(const std::string& address) {
    auto url = Url::parse(address);
    return url ? url->lastPathComponent() : std::string();
}

}  // namespace

WebPolicy WebPolicy::standard() {
    return {[](const Url& url) { return WebLookup::allowed(url); },
            [](const std::string& address) { return WebLookup::publicAddress(address); }};
}

WebContext::WebContext(WebPolicy policy, WebEndpoints endpoints)
    : policy_(std::move(policy)), endpoints_(std::move(endpoints)), client_([this] {
          HttpClient::Options options;
          options.headers.set("User-Agent", kWebUserAgent);
          options.headers.set("Accept-Language", "en,*;q=0.5");
          options.idleTimeout = CallLimits::webPageIdle;
          options.totalTimeout = CallLimits::webPage;
          auto allowed = policy_.allowed;
          options.redirects = [allowed](const std::string&, const std::string& to) {
              auto url = Url::parse(to);
              return url && allowed(*url);
          };
          options.addresses = policy_.address;
          // The address policy judges the site itself: through a proxy it would see only the
          // proxy's address, and pages could reach what the policy keeps out.
          options.noProxy = true;
          return options;
      }()) {}

namespace WebLookup {

Failure Failure::forStatus(int code) {
    Failure failure(Kind::status, "the site answered " + std::to_string(code));
    failure.status_ = code;
    return failure;
}

Failure Failure::forNotText(std::string type) {
    Failure failure(Kind::notText, "not a page (" + type + ")");
    failure.type_ = std::move(type);
    return failure;
}

Failure Failure::forNotAllowed() {
    return Failure(Kind::notAllowed, "not a public web address");
}

Failure Failure::forNoAnswer() {
    return Failure(Kind::noAnswer, "no results came back");
}

bool allowed(const Url& url) {
    if (url.scheme() != "http" && url.scheme() != "https")
        return false;
    if (!url.hasAuthority() || url.host().empty())
        return false;
    std::string host = text::lowercased(url.host());
    auto strip = [](char c) { return c == '[' || c == ']' || c == '.'; };
    while (!host.empty() && strip(host.front()))
        host.erase(host.begin());
    while (!host.empty() && strip(host.back()))
        host.pop_back();
    if (host.empty() || host == "localhost" || host.find('.') == std::string::npos ||
        host.find(':') != std::string::npos) {
        return false;
    }
    for (std::string_view suffix :
         {".localhost", ".local", ".internal", ".lan", ".home", ".arpa"}) {
        if (host.size() >= suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return false;
        }
    }
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        if (dot == std::string::npos)
            dot = host.size();
        std::string_view piece(host.data() + start, dot - start);
        if (webAllDigits(piece))
            numbers.push_back(webDecimal(piece));
        start = dot + 1;
    }
    if (numbers.size() != 4)
        return true;
    if (!std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        return true;
    }
    auto a = numbers[0];
    auto b = numbers[1];
    auto c = numbers[2];
    if (a >= 224)
        return false;
    return webPublicIpv4(static_cast<std::uint8_t>(a),
                         static_cast<std::uint8_t>(std::min<std::uint64_t>(b, 255)),
                         static_cast<std::uint8_t>(std::min<std::uint64_t>(c, 255)));
}

bool publicAddress(std::string_view address) {
    std::string text(address);
    if (!text.empty() && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    if (auto percent = text.find('%'); percent != std::string::npos)
        text.resize(percent);
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1)
        return webPublicIpv4(v4[0], v4[1], v4[2]);
    std::array<std::uint8_t, 16> v6{};
    if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1)
        return false;
    const bool firstTenZero =
        std::all_of(v6.begin(), v6.begin() + 10, [](auto x) { return x == 0; });
    if (firstTenZero && v6[10] == 0xff && v6[11] == 0xff)
        return webPublicIpv4(v6[12], v6[13], v6[14]);
    static constexpr std::array<std::uint8_t, 12> kNat64{0x00, 0x64, 0xff, 0x9b, 0, 0,
                                                         0,    0,    0,    0,    0, 0};
    if (std::equal(kNat64.begin(), kNat64.end(), v6.begin()))
        return webPublicIpv4(v6[12], v6[13], v6[14]);
    const bool allZeroButLast =
        std::all_of(v6.begin(), v6.begin() + 15, [](auto x) { return x == 0; });
    if (allZeroButLast && (v6[15] == 0 || v6[15] == 1))
        return false;  // unspecified, loopback
    if ((v6[0] & 0xfe) == 0xfc)
        return false;  // unique local
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80)
        return false;  // link-local
    if (v6[0] == 0xff)
        return false;  // multicast
    return true;
}

std::size_t pageLimitFor(std::optional<int> context) {
    if (!context)
        return pageLimit;
    const long long c = 3LL * *context;
    if (c < 24000)
        return 3000;
    return static_cast<std::size_t>(std::min<long long>(c / 8, pageLimit));
}

Download get(const WebContext& web, const std::string& url, std::stop_token stop) {
    HttpRequest request;
    request.url = url;
    request.headers.set("Accept", kWebAccept);
    request.totalTimeout = CallLimits::webPage;
    Download download;
    try {
        download.response = web.client().stream(
            request, [](const HttpResponse& head) { return head.isSuccess(); },
            [&download](std::string_view piece) {
                const auto room = bodyCap - download.body.size();
                download.body.append(piece.substr(0, room));
                return download.body.size() < bodyCap;
            },
            stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::addressRefused)
            throw Failure::forNotAllowed();
        throw;
    }
    if (!download.response.isSuccess())
        throw Failure::forStatus(download.response.status);
    return download;
}

Page fetch(const WebContext& web, std::string_view address, std::size_t limit,
           std::stop_token stop) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(address);
    auto url = Url::parse(trimmed);
    if (!url || !url->isAbsolute() || !web.policy().allowed(*url))
        throw Failure::forNotAllowed();
    auto download = get(web, url->string(), std::move(stop));
    Page page;
    page.url = download.response.url.empty() ? url->string() : download.response.url;
    const std::string type = webMimeType(download.response);
    std::string body = std::move(download.body);
    std::string textOut;
    if (type == "application/pdf" || body.starts_with("%PDF")) {
        page.title = webLastPathComponent(page.url);
        textOut = pdf::text(body);
    } else if (type.empty() || type.find("html") != std::string::npos) {
        auto read = readable(text::repairUtf8(body), page.url);
        page.title = std::move(read.title);
        textOut = std::move(read.text);
    } else if (type.starts_with("text/") || type.find("json") != std::string::npos ||
               type.find("xml") != std::string::npos) {
        page.title = webLastPathComponent(page.url);
        textOut = text::repairUtf8(body);
    } else {
        throw Failure::forNotText(type);
    }
    const auto boundary = text::characterBoundary(textOut, limit);
    page.cut = boundary < textOut.size();
    textOut.resize(boundary);
    page.text = std::move(textOut);
    return page;
}

}  // namespace WebLookup
}  // namespace tovin
