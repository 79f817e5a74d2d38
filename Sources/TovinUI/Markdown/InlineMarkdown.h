#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Inline Markdown, the marks inside one paragraph, heading or table cell: emphasis, strong text,
// inline code, strike-through and links. Nothing else is interpreted: every other character,
// every line break and every run of spaces stays as written, so "- a", "> q" and "1. x" are plain
// text here (blocks are MarkdownBlocks' business) and a reply's indentation survives.
namespace tovin {

// One stretch of text with the same marks.
struct InlineRun {
    std::string text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strike = false;
    // The link's destination as written (escapes resolved); never checked here: links leave
    // the app only through ExternalOpen::url.
    std::optional<std::string> link;
    // Set only by the streaming fade: the main text colour at this opacity replaces the run's
    // own colour, a link's included.
    std::optional<double> fade;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

// A parsed text: its runs in order; neighbours always differ in some mark.
using InlineText = std::vector<InlineRun>;

namespace InlineMarkdown {

// The runs of `text` by CommonMark's inline rules for backslash escapes, code spans, "*" and "_"
// emphasis (flanking and the rule of three), GitHub's strike-through ("~" and "~~"), inline links
// `[text](destination "title")` (the title is read and dropped) and autolinks `<scheme:…>`.
// Entities, raw HTML, images and reference links are not interpreted: their characters stay.
// Text that is not well-formed UTF-8 comes back whole as one plain run. Never fails; time and
// memory grow in proportion to the text (nested parentheses in a destination are bounded).
// Pure; safe from any thread.
InlineText parse(std::string_view text);

// The runs' characters without their marks.
std::string plainText(const InlineText& runs);

// Whether any run carries a link.
bool hasLinks(const InlineText& runs);

}  // namespace InlineMarkdown

}  // namespace tovin
