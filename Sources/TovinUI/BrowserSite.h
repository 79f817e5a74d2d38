#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// The site a browser card names, from what a task reports: `detail` (the step's detail, often the
// page's address) when it is a web address with a host, else the first word of `text` (the step's
// text) that looks like a domain. Pure; safe from any thread.
namespace BrowserSite {

// 1. `detail`, trimmed of white space and line breaks, parsed as a URL with a host: that host as
//    written, without each whole "www" label ("www.a.org" and "shop.www.a.org" lose it;
//    "mywww.a.org" keeps it; case counts).
// 2. Otherwise the words of `text` (split at spaces only), each trimmed of . , ; : “ ” and ":
//    the first that holds ".", starts with a letter and holds no "…" gives its host when it is a
//    URL with one (keeping "www."), else the word itself.
// 3. No such word: `text` unchanged.
std::string name(std::string_view text, const std::optional<std::string>& detail);

// `host` without each label "www" that a dot follows.
std::string withoutWww(std::string_view host);

}  // namespace BrowserSite

}  // namespace tovin
