#include "TovinUI/Markdown/MarkdownCache.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace tovin::MarkdownCache {
namespace {

constexpr std::size_t kEmptiedAbove = 400;

// Looks up with a view of the text, without copying it into a key first.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

template <class Value>
using TextMap =
    std::unordered_map<std::string, std::shared_ptr<const Value>, TextHash, std::equal_to<>>;

struct Caches {
    std::mutex lock;
    TextMap<InlineText> inlines;
    TextMap<std::vector<MarkdownBlock>> blocks;
};

// Never destroyed: a view drawn during the exit of another thread must still find it.
Caches& caches() {
    static Caches* shared = new Caches();
    return *shared;
}

template <class Value>
std::shared_ptr<const Value> lookUp(TextMap<Value>& map, std::string_view text) {
    std::lock_guard lock(caches().lock);
    const auto found = map.find(text);
    return found == map.end() ? nullptr : found->second;
}

template <class Value>
void store(TextMap<Value>& map, std::string_view text, std::shared_ptr<const Value> value) {
    std::lock_guard lock(caches().lock);
    if (map.size() > kEmptiedAbove) {
        map.clear();
    }
    map.insert_or_assign(std::string(text), std::move(value));
}

}  // namespace

std::shared_ptr<const InlineText> inlines(std::string_view text, bool keep) {
    if (auto found = lookUp(caches().inlines, text)) {
        return found;
    }
    auto parsed = std::make_shared<const InlineText>(InlineMarkdown::parse(text));
    if (keep) {
        store(caches().inlines, text, parsed);
    }
    return parsed;
}

std::shared_ptr<const std::vector<MarkdownBlock>> blocks(std::string_view text) {
    if (auto found = lookUp(caches().blocks, text)) {
        return found;
    }
    auto split = std::make_shared<const std::vector<MarkdownBlock>>(MarkdownBlocks::split(text));
    store(caches().blocks, text, split);
    return split;
}

Sizes sizes() {
    std::lock_guard lock(caches().lock);
    return Sizes{caches().inlines.size(), caches().blocks.size()};
}

void clear() {
    std::lock_guard lock(caches().lock);
    caches().inlines.clear();
    caches().blocks.clear();
}

}  // namespace tovin::MarkdownCache
