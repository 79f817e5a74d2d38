#include "TovinCore/Settings/WebSearchProvider.h"

#include "TovinCore/Settings/Keychain.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace WebSearchProviders {

namespace {

struct ProviderFacts {
    const char* label;
    const char* summary;
    const char* symbol;
    bool needsKey;
    bool takesKey;
    const char* keyPage;
};

const ProviderFacts& facts(WebSearchProvider provider) {
    static const ProviderFacts table[] = {
        {"Parallel",
         "Results picked for the question. Works without a key; a key gives higher limits.",
         "point.3.connected.trianglepath.dotted", false, true, "https://platform.parallel.ai/"},
        {"Brave Search", "Brave's own index of the web. Needs a key.", "shield.lefthalf.filled",
         true, true, "https://brave.com/search/api/"},
        {"Tavily", "Search made for assistants. Needs a key.", "sparkle.magnifyingglass", true,
         true, "https://app.tavily.com/"},
        {"Exa", "Finds pages by meaning. Needs a key.", "scope", true, true,
         "https://dashboard.exa.ai/"},
        {"DuckDuckGo", "DuckDuckGo's plain results. No key.", "magnifyingglass", false, false,
         nullptr},
    };
    return table[static_cast<std::size_t>(provider)];
}

}  // namespace

std::optional<WebSearchProvider> fromId(std::string_view id) {
    return caseNamed<WebSearchProvider>(id);
}

std::string_view id(WebSearchProvider provider) {
    return caseName(provider);
}

std::string_view label(WebSearchProvider provider) {
    return facts(provider).label;
}

std::string_view summary(WebSearchProvider provider) {
    return facts(provider).summary;
}

std::string_view symbol(WebSearchProvider provider) {
    return facts(provider).symbol;
}

bool needsKey(WebSearchProvider provider) {
    return facts(provider).needsKey;
}

bool takesKey(WebSearchProvider provider) {
    return facts(provider).takesKey;
}

std::optional<Url> keyPage(WebSearchProvider provider) {
    const char* page = facts(provider).keyPage;
    return page == nullptr ? std::nullopt : Url::parse(page);
}

WebSearchProvider usable(WebSearchProvider provider,
                         const std::function<bool(WebSearchProvider)>& hasKey) {
    if (needsKey(provider) && !hasKey(provider)) {
        return WebSearchProvider::duckDuckGo;
    }
    return provider;
}

}  // namespace WebSearchProviders

namespace WebSearchKey {

std::optional<std::string> load(WebSearchProvider provider, Keychain& keychain) {
    if (provider == WebSearchProvider::duckDuckGo) {
        return std::nullopt;
    }
    const auto bytes = keychain.read(service, WebSearchProviders::id(provider));
    if (!bytes) {
        return std::nullopt;
    }
    std::string key = text::trimWhitespaceAndNewlines(text::repairUtf8(*bytes));
    if (key.empty()) {
        return std::nullopt;
    }
    return key;
}

bool save(std::string_view key, WebSearchProvider provider, Keychain& keychain) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(key);
    if (provider == WebSearchProvider::duckDuckGo || trimmed.empty()) {
        return false;
    }
    return keychain.save(trimmed, service, WebSearchProviders::id(provider));
}

void remove(WebSearchProvider provider, Keychain& keychain) {
    keychain.remove(service, WebSearchProviders::id(provider));
}

bool exists(WebSearchProvider provider, Keychain& keychain) {
    if (provider == WebSearchProvider::duckDuckGo) {
        return false;
    }
    return keychain.exists(service, WebSearchProviders::id(provider));
}

}  // namespace WebSearchKey

}  // namespace tovin
