#pragma once

#include <cstdint>
#include <optional>

#include "TovinUI/Markdown/InlineMarkdown.h"

// The streaming fade: while a reply is written, the last characters of its last block are drawn
// fainter, the newest faintest, and brighten step by step as the caller raises a counter, the
// lead, after the last new character. A function of the text and the lead at each redraw; nothing
// animates in between. Pure; safe from any thread.
namespace tovin::MarkdownFade {

// A lead below this keeps the last block fading; from here on the fade is over. Also the divisor
// of the opacity.
inline constexpr std::int64_t fadeLength = 24;

// The lead a text's block at `index` (of `count`) gets: the text's lead on the last block while
// it is below fadeLength, else none.
std::optional<std::int64_t> blockLead(std::size_t index, std::size_t count, std::int64_t lead);

// The opacity of a character at step `n`: max(⌊n × 8 / 24⌋ / 8, 0.12).
double opacity(std::int64_t n);

// `runs` with the fade applied: unchanged without a lead or from lead 24 on; otherwise the k-th
// character from the end (a grapheme cluster; k = 1 for the last) gets n = lead + k and, while n
// is at most 23, the main text colour at opacity(n) in place of any colour of its own. Runs are
// split where the opacity changes. A negative lead counts as 0.
InlineText fading(const InlineText& runs, std::optional<std::int64_t> lead);

}  // namespace tovin::MarkdownFade
