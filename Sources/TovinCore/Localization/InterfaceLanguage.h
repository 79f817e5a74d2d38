#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

class UserDefaults;

// Which of the interface's languages is in force, chosen the way the platform chooses an app
// bundle's language at start-up:
//   1. "AppleLanguages" in the user defaults (a launch argument `-AppleLanguages "(it)"` or the
//      stored value), when it is a non-empty list of texts: the first entry whose language is
//      offered wins; when none is offered, English (the app's own list replaces the system's);
//   2. otherwise the environment's locale, in POSIX order: the first non-empty of LC_ALL,
//      LC_MESSAGES and LANG ("it_IT.UTF-8" → "it"; "C", "POSIX" or a language not offered →
//      English);
//   3. otherwise English.
// An entry's language is its part before "-", "_", "." or "@", compared without case.
namespace InterfaceLanguage {

inline constexpr std::string_view english = "en";
// The languages the interface is offered in, English first.
inline constexpr std::array<std::string_view, 4> offered{"en", "it", "es", "fr"};

// Reads an environment variable; none when unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// The offered language named by a language tag or locale name ("en-GB", "fr_CA.UTF-8"), or none.
std::optional<std::string_view> offeredLanguage(std::string_view tag);

std::string_view choose(const UserDefaults& defaults,
                        const Environment& environment = processEnvironment);

}  // namespace InterfaceLanguage

}  // namespace tovin
