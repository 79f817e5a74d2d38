#include "TovinComputer/Office/MarkdownHTML.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

const std::string kHead = "<html><head><meta charset=\"utf-8\"></head><body>";
const std::string kTail = "</body></html>";
const std::string kTable = "<table border=\"1\" cellpadding=\"4\">";

TEST(MarkdownHTMLTest, TurnsTheSubsetIntoAPage) {
    struct Case {
        const char* name;
        std::string markdown;
        std::string body;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"a table with a separator row", "| A | B |\n|---|:--:|\n| 1 | 2 |\n|3|4|",
         kTable + "<tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr>"
                  "<tr><td>3</td><td>4</td></tr></table>"},
        {"a table without one", "|A|B|\n|1|2|",
         kTable + "<tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>"},
        {"one hyphen is no separator", "|A|\n|-|\n|1|",
         kTable + "<tr><th>A</th></tr><tr><td>-</td></tr><tr><td>1</td></tr></table>"},
        {"a list closed by a paragraph", "- one\n2. two\ntext",
         "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n<p>text</p>"},
        {"a list closed by a table line", "* a\n|x|",
         "<ul>\n<li>a</li>\n</ul>\n" + kTable + "<tr><th>x</th></tr></table>"},
        {"a list closed by a heading", "+ a\n## H", "<ul>\n<li>a</li>\n</ul>\n<h2>H</h2>"},
        {"a table closed by a list item", "|a|\n- x",
         kTable + "<tr><th>a</th></tr></table>\n<ul>\n<li>x</li>\n</ul>"},
        {"an empty line between tables ends the first", "|a|\n\n|b|",
         kTable + "<tr><th>a</th></tr></table>\n" + kTable + "<tr><th>b</th></tr></table>"},
        {"headings one to six; seven and \"#x\" are paragraphs",
         "# One\n###### Six\n####### Seven\n#x",
         "<h1>One</h1>\n<h6>Six</h6>\n<p>####### Seven</p>\n<p>#x</p>"},
        {"bold at the start is no list item", "**word", "<p>**word</p>"},
        {"bold and italic", "**bold** and *it* in # **T**",
         "<p><b>bold</b> and <i>it</i> in # <b>T</b></p>"},
        {"escaping comes before bold and italic", "<b>x</b> & \"q\" **<i>**",
         "<p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot; <b>&lt;i&gt;</b></p>"},
        {"a quotation and a code fence are paragraphs", "> quote\n```cpp",
         "<p>&gt; quote</p>\n<p>```cpp</p>"},
        {"lines are never joined", "a\nb", "<p>a</p>\n<p>b</p>"},
        {"a carriage return stays part of the line", "# Title\r\ntext\r",
         "<p># Title\r</p>\n<p>text\r</p>"},
        // Bold is found first; italic pairs inside one bold or around whole ones, never across.
        {"a star inside bold stays a star", "**a *b** c*", "<p><b>a *b</b> c*</p>"},
        {"italic around bold", "*a **b** c*", "<p><i>a <b>b</b> c</i></p>"},
        {"italic inside bold", "**a *b* c**", "<p><b>a <i>b</i> c</b></p>"},
        {"three stars on each side", "***x***", "<p><b>*x</b>*</p>"},
        {"a numbered item in other digits", "\u0661. one", "<ul>\n<li>one</li>\n</ul>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownHTML::html(c.markdown), kHead + c.body + kTail) << c.name;
    }
}

// A line of ten million stars, or of a million digits (which a pattern search for a numbered item
// would read again from every digit), is read in one pass: nothing to time out.
TEST(MarkdownHTMLTest, LongLinesCostTheirLength) {
    const std::string stars(10'000'000, '*');
    const std::string page = MarkdownHTML::html(stars);
    EXPECT_TRUE(page.starts_with(kHead + "<p><b>*</b><b>*</b>")) << page.substr(0, 80);
    const std::string digits(1'000'000, '1');
    EXPECT_EQ(MarkdownHTML::html(digits), kHead + "<p>" + digits + "</p>" + kTail);
}

}  // namespace
}  // namespace tovin
