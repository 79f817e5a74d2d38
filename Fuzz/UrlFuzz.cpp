// Property: an address re-reads to the same parts, and a canonical host is its own canonical host.
// Addresses and host names: our URL reader (a URL, leniently read or not, re-reads to the same
// parts), libcurl's view of an address and of a redirect's target, and the canonical host, which
// is its own canonical host.

#include "FuzzSupport.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Text/HostName.h"

namespace {

using namespace tovin;

bool urlSameParts(const Url& a, const Url& b) {
    return a.string() == b.string() && a.scheme() == b.scheme() &&
           a.hasAuthority() == b.hasAuthority() && a.host() == b.host() && a.port() == b.port() &&
           a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment();
}

void urlCheckCanonicalHost(std::string_view host) {
    const std::string canonical = text::canonicalHost(host);
    TOVIN_FUZZ_CHECK(text::canonicalHost(canonical) == canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovin::fuzz::Input input(data, size);
    const std::string_view text = input.text();
    const std::string_view other = input.rest();

    if (const std::optional<Url> url = Url::parse(text)) {
        const std::optional<Url> again = Url::parse(url->string());
        TOVIN_FUZZ_CHECK(again && urlSameParts(*url, *again));
        (void)url->filePath();
        (void)url->lastPathComponent();
        urlCheckCanonicalHost(url->host());
    }
    if (const std::optional<Url> lenient = Url::parseLenient(text)) {
        const std::optional<Url> again = Url::parse(lenient->string());
        TOVIN_FUZZ_CHECK(again && urlSameParts(*lenient, *again));
    }
    if (UrlParts::parse(text)) {
        (void)UrlParts::resolve(text, other);
    }
    (void)UrlParts::hostForMessage(text);
    urlCheckCanonicalHost(text);
    urlCheckCanonicalHost(other);
    return 0;
}
