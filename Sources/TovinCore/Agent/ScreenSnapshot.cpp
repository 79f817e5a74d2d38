#include "TovinCore/Agent/ScreenSnapshot.h"

#include <cstdio>
#include <string_view>

#include "TovinCore/Actions/HashBuilder.h"

namespace tovin {

namespace {

// 32-bit FNV-1a, with the unit separator fed after every text so that ("ab", "c") and ("a", "bc")
// hash apart.
class LookHash {
  public:
    void feed(std::string_view text) {
        for (const char c : text) {
            mix(static_cast<std::uint8_t>(c));
        }
        mix(0x1F);
    }

    std::uint32_t value() const { return h_; }

  private:
    void mix(std::uint8_t byte) { h_ = (h_ ^ byte) * 16777619u; }

    std::uint32_t h_ = 2166136261u;
};

bool onScreen(const ScreenElement& element) {
    // Not-a-number compares false, so such an element is left out as the rule requires.
    return element.x >= 0;
}

}  // namespace

std::optional<std::string> ScreenSnapshot::look() const {
    bool any = false;
    for (const auto& element : elements) {
        any = any || onScreen(element);
    }
    if (!any) {
        return std::nullopt;
    }
    LookHash hash;
    hash.feed(std::to_string(lookSalt));
    hash.feed(title);
    hash.feed(context.url ? std::string_view(context.url->string()) : std::string_view());
    for (const auto& element : elements) {
        if (onScreen(element)) {
            hash.feed(element.role);
            hash.feed(element.label);
        }
    }
    char code[16];
    std::snprintf(code, sizeof code, "%06x", static_cast<unsigned>(hash.value() & 0xFFFFFFu));
    return std::string(code);
}

std::size_t ScreenSnapshot::fingerprint() const {
    HashBuilder hash;
    hash.add(title);
    if (context.url) {
        hash.add(1).add(context.url->string());
    } else {
        hash.add(0);
    }
    for (const auto& element : elements) {
        hash.add(element.role).add(element.label).add(element.detail);
    }
    return hash.value();
}

}  // namespace tovin
