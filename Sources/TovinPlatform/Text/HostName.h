#pragma once

#include <string>
#include <string_view>

// Host names in the one form a browser connects to, so that lists of sites can be compared with
// the hosts of addresses however either was written. Safe to call from any thread.
namespace tovin::text {

// `host` percent-decoded, mapped and converted to ASCII by IDNA (UTS #46, non-transitional, as
// browsers do), lower-cased, with one trailing dot dropped: "B%C3%BCcher.Example." and
// "bücher.example" both give "xn--bcher-kva.example". A name that IDNA refuses keeps its decoded,
// lower-cased text (without the trailing dot), so it still equals itself.
std::string canonicalHost(std::string_view host);

}  // namespace tovin::text
