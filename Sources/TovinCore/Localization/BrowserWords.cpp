#include "TovinCore/Localization/BrowserWords.h"

#include <mutex>
#include <optional>

namespace tovin::BrowserWords {
namespace {

struct BrowserName {
    std::mutex mutex;
    std::function<std::string()> source;
    std::optional<std::string> name;  // asked of the source, until another source is set
};

BrowserName& browserName() {
    static BrowserName shared;
    return shared;
}

}  // namespace

void setSource(std::function<std::string()> source) {
    BrowserName& shared = browserName();
    const std::lock_guard lock(shared.mutex);
    shared.source = std::move(source);
    shared.name.reset();
}

std::string name() {
    BrowserName& shared = browserName();
    const std::lock_guard lock(shared.mutex);
    if (!shared.name) {
        std::string found = shared.source ? shared.source() : std::string();
        shared.name = found.empty() ? std::string("Chrome") : std::move(found);
    }
    return *shared.name;
}

std::string named(std::string_view text, std::string_view browser) {
    constexpr std::string_view word = "Chrome";
    // ASCII letters and digits only: what follows the word in these texts beyond ASCII is a mark
    // ("Chrome…", "Chrome’s").
    const auto isWordLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + word.size())) {
        const std::size_t end = at + word.size();
        const bool alone = (at == 0 || !isWordLetter(text[at - 1])) &&
                           (end == text.size() || !isWordLetter(text[end])) &&
                           text.substr(end, 3) != "://";
        if (alone) {
            out.append(text.substr(from, at - from));
            out.append(browser);
            from = end;
        }
    }
    out.append(text.substr(from));
    return out;
}

std::string named(std::string_view text) {
    return named(text, name());
}

}  // namespace tovin::BrowserWords
