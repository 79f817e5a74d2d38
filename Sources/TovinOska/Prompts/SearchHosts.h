#pragma once

#include <string_view>

// The web-search hosts that prompts show to a model, kept in one place so a change of provider
// touches one line.
namespace tovin::SearchHosts {

// The host of the plain-HTML results page that a model opens to search the web ("/html/?q=").
inline constexpr std::string_view plainResults = "html.duckduckgo.com";

// The plain-HTML results page, to which the query is appended as the single item "q" (encoded),
// and the same engine's home page for when no query can be given.
inline constexpr std::string_view plainResultsPage = "https://html.duckduckgo.com/html/?q=";
inline constexpr std::string_view plainResultsHome = "https://html.duckduckgo.com/html/";

// The host of the general search engine whose flight search (q=) the own-browser rules show.
inline constexpr std::string_view ownBrowserExample = "www.google.com";

}  // namespace tovin::SearchHosts
