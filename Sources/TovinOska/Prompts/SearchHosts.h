#pragma once

#include <string_view>

// The web-search hosts that prompts show to a model, kept in one place so a change of provider
// touches one line.
namespace tovin::SearchHosts {

// The host of the plain-HTML results page that a model opens to search the web ("/html/?q=").
inline constexpr std::string_view plainResults = "html.duckduckgo.com";

// The host of the search page in the example line for Tovin's own browser.
inline constexpr std::string_view ownBrowserExample = "duckduckgo.com";

}  // namespace tovin::SearchHosts
