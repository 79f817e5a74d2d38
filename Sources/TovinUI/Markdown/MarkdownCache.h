#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "TovinUI/Markdown/InlineMarkdown.h"
#include "TovinUI/Markdown/MarkdownBlocks.h"

// The process-wide caches of parsed inline Markdown and of split blocks: views redraw often
// (hover, streaming, scrolling) and show the same reply or cell again and again, so a repeated
// parse is one look-up. Keyed by the exact text. Each cache holds at most 401 entries: a store
// into one holding more than 400 empties it first (there is no least-recently-used order). The
// two caches empty independently and are never written to disk.
//
// Threads: safe from any thread. One lock covers both caches and is held only for one look-up or
// one store, never while parsing or splitting; two callers missing the same text both parse it,
// and the later store replaces the earlier with an equal value.
namespace tovin::MarkdownCache {

// The inline parse of `text`, from the cache when present. Stored only when `keep` is true: the
// fading end of a reply being written changes with every piece and would only fill the cache.
std::shared_ptr<const InlineText> inlines(std::string_view text, bool keep);

// The blocks of `text`, from the cache when present, else split and stored.
std::shared_ptr<const std::vector<MarkdownBlock>> blocks(std::string_view text);

// How many entries each cache holds now, for tests and diagnostics.
struct Sizes {
    std::size_t inlines = 0;
    std::size_t blocks = 0;
};
Sizes sizes();

// Empties both caches (tests start from a known state).
void clear();

}  // namespace tovin::MarkdownCache
