#include "TovinDaemon/Web/WebLookup.h"

#include "Support/Fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace tovin {
namespace {

WebLookup::Readable read(const std::string& html) {
    return WebLookup::readable(html, "https://example.com/docs/page.html");
}

TEST(ReadableTextTest, DecodeReplacesReferences) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"no references", "no references"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&AMP;&LT;", "&<"},
        {"a&nbsp;b", "a b"},
        {"&#8212;|&#x2014;", "\u2014|\u2014"},
        {"&#X2014;", "&#X2014;"},
        {"&eacute;", "&eacute;"},
        {"&#xD800;", "&#xD800;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&#x110000;", "&#x110000;"},
        {"&rsquo;&hellip;&euro;", "\u2019\u2026\u20AC"},
        {"AT&T; & more &", "AT&T; & more &"},
        {"&amp", "&amp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebLookup::decode(c.in), c.out) << c.in;
}

TEST(ReadableTextTest, PlainStripsTagsAndFoldsWhiteSpace) {
    struct Case {
        const char* in;
        bool keepLines;
        const char* out;
    };
    const Case cases[] = {
        {"one\n\n two", false, "one two"},
        {"one\n\n  two", true, "one\n\n two"},
        {"W<b>or</b>d", false, "Word"},
        {"<p>a</p><p>b</p>", false, "a b"},
        {"&lt;script&gt; shown", false, "<script> shown"},
        {"  a\t\u00A0 b  ", true, "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebLookup::plain(c.in, c.keepLines), c.out) << c.in;
}

TEST(ReadableTextTest, FirstAndReplaceNeverFail) {
    EXPECT_EQ(WebLookup::first("<title>(.*?)</title>", "<TITLE>A\nB</TITLE>"), "A\nB");
    EXPECT_EQ(WebLookup::first("no group", "no group"), std::nullopt);
    EXPECT_EQ(WebLookup::first("(unclosed", "text"), std::nullopt);
    EXPECT_EQ(WebLookup::replace("B", "abc", "$1"), "a$1c");
    EXPECT_EQ(WebLookup::replace("(unclosed", "abc", "x"), "abc");
    // A catastrophic pattern on hostile text stops at its time limit and counts as no match.
    const std::string hostile(30, 'a');
    EXPECT_EQ(WebLookup::first("^((a+)+)$", hostile + "!"), std::nullopt);
}

TEST(ReadableTextTest, ReadsTitleBlocksListsAndRepeats) {
    const auto page = read(
        "<html><head><title> The  &amp; Title </title><style>p{}</style></head><body>"
        "<header>Site header</header><h1>Heading</h1><h1>Heading</h1><p>Para <b>bo</b>ld</p>"
        "<h1>Heading</h1><ul><li>One</li><li></li><li>Two</li></ul>"
        "<script>var s = '</div>';</script><!-- note --><nav>Menu</nav><div>Kept</div>"
        "<footer>Foot</footer><aside>Side</aside><dialog>Modal</dialog></body></html>");
    EXPECT_EQ(page.title, "The & Title");
    EXPECT_EQ(page.text, "Site header\nHeading\nPara bold\nHeading\n- One\n- Two\nKept");
}

TEST(ReadableTextTest, PageWithoutTitleHasEmptyTitle) {
    EXPECT_EQ(read("<p>Only text</p>"), (WebLookup::Readable{"", "Only text"}));
}

TEST(ReadableTextTest, UsesMainOnlyWhenItsMarkupPassesTwoThousandCharacters) {
    const std::string outside = "<div>Outside menu</div>";
    const std::string shortMain = "<main><p>" + std::string(1993, 'x') + "</p></main>";
    const std::string longMain = "<main><p>" + std::string(1994, 'x') + "</p></main>";
    EXPECT_EQ(read(outside + shortMain).text, "Outside menu\n" + std::string(1993, 'x'));
    EXPECT_EQ(read(outside + longMain).text, std::string(1994, 'x'));
}

TEST(ReadableTextTest, LinksKeepLongLabelsAsMarkdown) {
    const std::string label30 = "A label of thirty characters!!";
    ASSERT_EQ(label30.size(), 30u);
    const auto page = read(
        "<p>Go <a href=\"/\">Home</a> now</p>"
        "<p><a href=\"../guide?a=1&amp;b=2\">" +
        label30 +
        "</a></p>"
        "<p><a href='mailto:me@example.com'>" +
        label30 +
        "</a></p>"
        "<p><a href=other.html>" +
        label30 +
        "</a></p>"
        "<p><a href=\"#top\"><i>Back to the top of this long page</i></a></p>");
    EXPECT_EQ(page.text,
              "Go Home now\n[" + label30 + "](https://example.com/guide?a=1&b=2)\n" + label30 +
                  "\n[" + label30 +
                  "](https://example.com/docs/other.html)\nBack to the top of this long page");
}

TEST(ReadableTextTest, UnclosedElementsCloseAsInABrowser) {
    EXPECT_EQ(read("<p>First<p>Second<ul><li>One<li>Two</ul>").text, "First\nSecond\n- One\n- Two");
    EXPECT_EQ(read("<p>Open <div>never closed").text, "Open\nnever closed");
}

TEST(ReadableTextTest, SurvivesDeepNestingAndHostileMarkup) {
    std::string deep;
    while (deep.size() < 4'000'000)
        deep += "<div><span><a href=x>";
    deep += "deep text";
    const auto page = read(deep);
    EXPECT_NE(page.text.find("deep text"), std::string::npos);
    std::string openings;
    while (openings.size() < 4'000'000)
        openings += "<script <title <a href=\"";
    read(openings);
}

}  // namespace
}  // namespace tovin
