#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovin {
class UserDefaults;
}

// Whether the agent may use the person's own Chrome (through the Tovin extension), and on which
// sites, as the person said once for all tasks. Kept in the user defaults that each call is given
// (the app passes UserDefaults::standard()).
//
// A site is a host name in lower case without a leading "www.". The site list keeps sites in the
// order they were added. Every entry is stored in that form, whoever writes it, because `allows`
// compares entries exactly as stored. Writes that the store cannot keep are dropped (they still
// hold for this run). Safe from any thread.
namespace tovin::ChromeAccess {

inline constexpr std::string_view enabledKey = "tovin.chrome.enabled";
inline constexpr std::string_view sitesKey = "tovin.chrome.sites";

// The person's choice; false until they decided.
bool isEnabled(const UserDefaults& defaults);
// Whether the person decided at all, yes or no.
bool isDecided(const UserDefaults& defaults);
void setEnabled(bool enabled, UserDefaults& defaults);

// The stored list, each entry in the form `allows` compares and empty ones left out, as on
// writing (a list written elsewhere may hold "" or "WWW.Shop.example"); empty when there is none
// or the value is not a list of texts.
std::vector<std::string> sites(const UserDefaults& defaults);
// Stores `sites`, each turned into its site (`site(for:)`) so that it can match, in the order
// given; entries that are empty then are left out, since an empty entry would match an address
// without a host.
void setSites(const std::vector<std::string>& sites, UserDefaults& defaults);

// `host` in lower case, with one leading "www." removed.
std::string site(std::string_view host);

// True when the lower-cased `site` equals an entry of `sites` or ends with "." and an entry: the
// entry shop.example allows mail.shop.example but not myshop.example. An empty site or entry
// matches nothing.
bool allows(std::string_view site, const std::vector<std::string>& sites);

// Adds the site of `host` at the end of the stored list unless the list already allows it.
void allow(std::string_view host, UserDefaults& defaults);

}  // namespace tovin::ChromeAccess
