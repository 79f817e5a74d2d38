#pragma once

#include <string>
#include <string_view>
#include <vector>

// The block grammar of replies, results and Markdown files: a text is a short list of blocks —
// paragraph text, headings, pipe tables and fenced code — and everything inside a paragraph,
// heading or table cell stays inline Markdown for InlineMarkdown. Lists, quotes, rules and
// underlined headings are not blocks: their lines are paragraph text and keep their marks.
//
// The splitter accepts any prefix of a document (a reply is split afresh on every streamed
// piece): an unclosed fence is a code block of the lines so far, an unfinished table is text.
// Pure; safe from any thread.
namespace tovin {

struct MarkdownBlock {
    enum class Kind { text, heading, table, code };

    Kind kind = Kind::text;
    // text: the paragraph lines joined with line feeds; heading: the heading's words without
    // its "#" marks (the level is not kept); code: the lines between the fences.
    std::string text;
    // code only: the fence's language word as written, possibly empty.
    std::string language;
    // table only: the header cells and the body rows (the separator row dropped).
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    static MarkdownBlock paragraph(std::string text);
    static MarkdownBlock heading(std::string text);
    static MarkdownBlock table(std::vector<std::string> header,
                               std::vector<std::vector<std::string>> rows);
    static MarkdownBlock code(std::string language, std::string text);

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

namespace MarkdownBlocks {

// The blocks of `text`, in order. Never fails; an empty text, or one of line feeds only, has
// none.
std::vector<MarkdownBlock> split(std::string_view text);

// The cells of one table line: one leading and one trailing "|" removed, the rest split at every
// "|" (a backslash before it makes no difference), each cell trimmed of spaces and tabs. Empty
// cells stay, so there is always at least one.
std::vector<std::string> cells(std::string_view line);

}  // namespace MarkdownBlocks

}  // namespace tovin
