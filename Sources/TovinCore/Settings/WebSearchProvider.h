#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class Keychain;

// The web-search providers; stored by case name. `parallel` is the default.
enum class WebSearchProvider { parallel, brave, tavily, exa, duckDuckGo };

template <>
struct EnumCases<WebSearchProvider> {
    static constexpr std::array<std::string_view, 5> names{"parallel", "brave", "tavily", "exa",
                                                           "duckDuckGo"};
};

// The catalogue of the providers. Constant; any thread.
namespace WebSearchProviders {

inline constexpr WebSearchProvider defaultProvider = WebSearchProvider::parallel;

std::optional<WebSearchProvider> fromId(std::string_view id);  // the stored text, exactly
std::string_view id(WebSearchProvider provider);
std::string_view label(WebSearchProvider provider);
std::string_view summary(WebSearchProvider provider);
std::string_view symbol(WebSearchProvider provider);  // the icon's symbol name
bool needsKey(WebSearchProvider provider);  // cannot be used without a key
bool takesKey(WebSearchProvider provider);  // accepts a key at all
std::optional<Url> keyPage(WebSearchProvider provider);
// The provider a search really uses: one that needs a key but has none gives duckDuckGo.
WebSearchProvider usable(WebSearchProvider provider,
                         const std::function<bool(WebSearchProvider)>& hasKey);

}  // namespace WebSearchProviders

// Each provider's key in the keychain: service "Tovin web search", account the provider's stored
// text. Keys are trimmed of white space and line breaks; duckDuckGo never has one. Any thread.
namespace WebSearchKey {

inline constexpr std::string_view service = "Tovin web search";

std::optional<std::string> load(WebSearchProvider provider, Keychain& keychain);
// False (and nothing stored, an existing key left in place) for duckDuckGo or a blank key; else
// whether the keychain kept it.
bool save(std::string_view key, WebSearchProvider provider, Keychain& keychain);
void remove(WebSearchProvider provider, Keychain& keychain);
bool exists(WebSearchProvider provider, Keychain& keychain);

}  // namespace WebSearchKey

}  // namespace tovin
