#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Url.h"

// What a person reads as the name of the site a step works on. A host name says it
// ("shop.example"); an address on this computer (127.0.0.1, [::1], localhost) says nothing to a
// person, so the page's own title stands for it when there is one. A named host, and an address
// of another computer (203.0.113.7), is never replaced by the title: a page chooses its title,
// and approvals must name where an action really goes. Pure; any thread.
namespace tovin::SiteName {

// Whether `host` is an address rather than a name: an IPv4 or IPv6 literal, or "localhost" (and
// names under it).
bool isAddress(std::string_view host);

// Whether `host` is this computer: an IPv4 literal in 127.0.0.0/8, the IPv6 literal ::1 (or an
// IPv4-mapped loopback), or "localhost" and names under it, which browsers never look up. A name
// that merely begins with "127." ("127.0.0.1.example") is not.
bool isLoopback(std::string_view host);

// The host when it is a name or another computer's address; else (this computer) `pageTitle`
// with white space trimmed and cut to 60 characters (the last one an ellipsis); else nothing (no
// host, or this computer and no title).
std::optional<std::string> of(const Url& url, std::string_view pageTitle = {});

}  // namespace tovin::SiteName
