#pragma once

#include <string>
#include <string_view>

// Markdown as the planner writes it for a document, turned into a small complete HTML page (saved
// as an HTML file, or the source of word-processor documents). Only a small subset is understood:
// headings, bullet and numbered items (all in one bullet list), one paragraph per line, pipe
// tables, bold and italic. Everything else is escaped text: no markup from the input ever reaches
// the page.
//
// Pure functions, safe from any thread.
namespace tovin::MarkdownHTML {

// The page: <html><head><meta charset="utf-8"></head><body>, the blocks joined with line feeds,
// </body></html>.
std::string html(std::string_view markdown);

// One piece of text escaped, with **bold** and *italic* turned into <b> and <i>.
std::string inlineText(std::string_view text);

}  // namespace tovin::MarkdownHTML
