#pragma once

#include <string>
#include <string_view>

// Host names in the one form a browser connects to, so that lists of sites can be compared with
// the hosts of addresses however either was written. Safe to call from any thread.
namespace tovin::text {

// `host` percent-decoded, lower-cased, mapped and converted to ASCII by IDNA (UTS #46,
// non-transitional, as browsers do), with one trailing dot dropped: "B%C3%BCcher.Example." and
// "bücher.example" both give "xn--bcher-kva.example". A name that IDNA refuses keeps its decoded,
// lower-cased text (without a single trailing dot; "b.." stays "b.."), so it still equals itself.
// Escapes that do not decode stay as written, ill-formed UTF-8 becomes U+FFFD, and a "%" in the
// result is written "%25". The result is its own canonical host: canonicalHost(canonicalHost(x))
// == canonicalHost(x) for every x.
std::string canonicalHost(std::string_view host);

}  // namespace tovin::text
