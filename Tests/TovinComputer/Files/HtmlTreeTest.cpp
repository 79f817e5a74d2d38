#include "TovinComputer/Files/HtmlTree.h"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovin {
namespace {

// Each element's tag name with its attributes' names, and the text, in document order.
struct HtmlTreeSeen : HtmlTree::Visitor {
    std::vector<std::pair<std::string, std::vector<std::string>>> elements;
    std::string words;

    void text(std::string_view piece) override { words += piece; }
    bool enter(const GumboNode* element) override {
        std::vector<std::string> names;
        const GumboVector& attributes = element->v.element.attributes;
        for (unsigned int i = 0; i < attributes.length; ++i) {
            names.emplace_back(static_cast<const GumboAttribute*>(attributes.data[i])->name);
        }
        elements.emplace_back(gumbo_normalized_tagname(element->v.element.tag), std::move(names));
        return true;
    }
    void leave(const GumboNode*) override {}
};

HtmlTreeSeen htmlTreeSeen(std::string_view html) {
    const HtmlTree tree(html);
    HtmlTreeSeen seen;
    HtmlTree::walk(tree.root(), seen);
    return seen;
}

std::string attributes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += " x" + std::to_string(i) + "=1";
    }
    return out;
}

std::vector<std::string> attributesOf(const HtmlTreeSeen& seen, const std::string& tag) {
    const auto found = std::find_if(seen.elements.begin(), seen.elements.end(),
                                    [&](const auto& element) { return element.first == tag; });
    return found == seen.elements.end() ? std::vector<std::string>{"(no " + tag + ")"}
                                        : found->second;
}

// Gumbo compares each attribute of a tag with every earlier one, so a tag keeps its first 256:
// a tag with 500,000 attributes (5 MB) costs its size, not its square.
TEST(HtmlTreeTest, KeepsTheFirstAttributesOfATag) {
    for (const int count : {256, 257, 500'000}) {
        SCOPED_TRACE(count);
        for (const char* end : {">text</div>", "/>text"}) {
            const HtmlTreeSeen seen = htmlTreeSeen("<div" + attributes(count) + end);
            const std::vector<std::string> kept = attributesOf(seen, "div");
            ASSERT_EQ(kept.size(), 256u);
            EXPECT_EQ(kept.front(), "x0");
            EXPECT_EQ(kept.back(), "x255");
            EXPECT_EQ(seen.words, "text");
        }
    }
}

// HTML's rules copy an unclosed link into every later paragraph, attributes and all: a link keeps
// only the address it is read for, wherever that stood.
TEST(HtmlTreeTest, ALinkKeepsOnlyItsAddress) {
    struct Case {
        std::string html;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {"<a href=/a" + attributes(3) + ">text</a>", {"href"}},
        {"<a" + attributes(300) + ">text</a>", {}},
        {"<a" + attributes(20) + " href=\"/far\"" + attributes(2) + ">text</a>", {"href"}},
        {"<a" + attributes(20) + " HREF = '/far' >text</a>", {"href"}},
        {"<a" + attributes(20) + " href=/far/>text</a>", {"href"}},
        {"<a" + attributes(20) + " href=\"/far\"/>text", {"href"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 60));
        const HtmlTreeSeen seen = htmlTreeSeen(c.html);
        EXPECT_EQ(attributesOf(seen, "a"), c.kept);
        EXPECT_EQ(seen.words, "text");
    }
    // The address itself comes through whole.
    const HtmlTree tree("<a" + attributes(20) + " href=\"/far?q=1&amp;r=2\" x99=1>text</a>");
    struct Href : HtmlTree::Visitor {
        std::string value;
        void text(std::string_view) override {}
        bool enter(const GumboNode* element) override {
            if (const GumboAttribute* href =
                    gumbo_get_attribute(&element->v.element.attributes, "href")) {
                value = href->value;
            }
            return true;
        }
        void leave(const GumboNode*) override {}
    } href;
    HtmlTree::walk(tree.root(), href);
    EXPECT_EQ(href.value, "/far?q=1&r=2");
}

// A paragraph that opens hundreds of distinct formatting elements and never closes them, then
// many short paragraphs: HTML's rules would open all of them again in every paragraph. Read as
// plain inline elements, each paragraph costs its own few elements, and the text is all there.
TEST(HtmlTreeTest, OpenFormattingIsNotCopiedIntoEveryParagraph) {
    std::string html = "<p>";
    for (int i = 0; i < 250; ++i) {
        html += "<font size=" + std::to_string(i) + ">";
    }
    html += "start";
    std::string words = "start";
    for (int i = 0; i < 2000; ++i) {
        html += "<p>" + std::to_string(i % 10) + "</p>";
        words += std::to_string(i % 10);
    }
    const HtmlTreeSeen seen = htmlTreeSeen(html);
    EXPECT_EQ(seen.words, words);
    EXPECT_LT(seen.elements.size(), 3000u);
    // Ordinary formatting reads as before: the same words, in the same places.
    EXPECT_EQ(htmlTreeSeen("<p>one <b>two <i>three</b> four</i> five</p><p>six</p>").words,
              "one two three four fivesix");
}

// The scan reads a tag as a browser does: a ">" inside quotes ends nothing, one in an unquoted
// value or a name does.
TEST(HtmlTreeTest, ReadsTagsAsABrowserDoes) {
    struct Case {
        std::string html;
        std::string text;
    };
    const std::vector<Case> cases{
        {R"(<p title="a>b">one</p>)", "one"},
        {R"(<p title='a>b' data-x=c>two</p>)", "two"},
        {R"(<p title=a>b>three</p>)", "b>three"},
        {R"(<p "a>b">four</p>)", "b\">four"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(htmlTreeSeen(c.html).words, c.text) << c.html;
    }
}

struct DepthSeen : HtmlTree::Visitor {
    std::size_t depth = 0, deepest = 0;
    void text(std::string_view) override {}
    bool enter(const GumboNode*) override {
        deepest = std::max(deepest, ++depth);
        return true;
    }
    void leave(const GumboNode*) override { --depth; }
};
// The deepest nesting of elements below the document.
std::size_t htmlTreeDepth(const HtmlTree& tree) {
    struct Depth : HtmlTree::Visitor {
        std::size_t now = 0;
        std::size_t deepest = 0;
        void text(std::string_view) override {}
        bool enter(const GumboNode*) override {
            deepest = std::max(deepest, ++now);
            return true;
        }
        void leave(const GumboNode*) override { --now; }
    } depth;
    HtmlTree::walk(tree.root(), depth);
    return depth.deepest;
}

// Markup that makes HTML's rules nest elements without closing them, through every way they close
// elements by themselves or leave tags unread: the parser never holds more than the bound (and the
// few elements it adds itself), however often the shape repeats.
TEST(HtmlTreeTest, NestingStaysBoundedWhateverClosesWhat) {
    const std::vector<std::string> shapes{
        "<div>",
        "<div/>",
        "<div><table><td></div>",
        "<h1><span><h2></h1>",
        "<p><div></p>",
        "<li><ul><li>",
        "<dd><dl><dt>",
        "<b><div>",
        "<!--><div>",
        "<!--->--><div>",
        "<noscript><div>",
        "<svg><style><div>",
        "<svg><br><x/>",
        "<svg><foreignObject><x/>",
        "<div.x>",
        "<select><div></select><div>",
        "<table><tr><td><a>x<div></table>",
        "<object><a>x</object><span>",
        "<script><!--<script></script><div>",
        "<math><![CDATA[</div>]]><div>",
        // Raw-text tags in foreign content, self-closed and left open, and CDATA never closed.
        "<svg><style/><div>",
        "<math><script/><textarea/><div>",
        "<svg><foreignObject><math><title/><xmp><div>",
        "<svg><title><noembed/><iframe><div>",
        "<svg><![CDATA[<div>",
        "<td><span></td>",
        "<frameset><div></div><frameset>",
    };
    for (const std::string& shape : shapes) {
        SCOPED_TRACE(shape);
        std::string html;
        for (int i = 0; i < 1100; ++i) {  // each would nest at least one more
            html += shape;
        }
        EXPECT_LE(htmlTreeDepth(HtmlTree(html)), 4u * 256u);
    }
}

// Ordinary markup, however loosely written (paragraphs, items and cells left open, formatting
// crossed, icons, scripts with tags in their strings), loses no element to that bound.
TEST(HtmlTreeTest, LooseOrdinaryMarkupKeepsEveryElement) {
    const std::string post =
        "<div class=post><p>Hello <b>bold <i>both</b> italic</i><p>More <font color=red>red\n"
        "<ul><li>one<li>two <a href=/x><div>block link</div></a><li>three</ul>"
        "<table><tr><td>cell<td><div>open div<tr><td><table><tr><td>inner</table></table>"
        "<svg viewBox='0 0 9 9'><path d='M0 0'/><g><rect/></g></svg>"
        "<svg><title>Icon</title><style>.a{fill:red}</style><path d='M0 0'/></svg>"
        "<math><mi>x</mi><mo>=</mo><mn>2</mn></math><!-- one --><!-- two --!><p>after</p>"
        "<script>var s = '<div><span>'; if (a < b) document.write('<p>');</script>"
        "<!-- <div> --><span>open span<div>in div</div>"
        "<select><option>a<option>b</select><form><input name=q></form>"
        "<dl><dt>term<dd>text<dt>term<dd>text</dl><h2>Head <small>small</h2>"
        "<div><span>x</div><p>text <em>stress</p><textarea><b>text</textarea>"
        "<table><tr><td><a href=y>link<td>cell</table></div>\n";
    std::string html = "<html><body>";
    for (int i = 0; i < 200; ++i) {
        html += post;
    }
    // What gumbo makes of it unbounded, but for the formatting elements read as spans.
    struct Count : HtmlTree::Visitor {
        std::map<std::string, int> elements;
        void text(std::string_view) override {}
        bool enter(const GumboNode* element) override {
            const std::string tag = gumbo_normalized_tagname(element->v.element.tag);
            if (!std::set<std::string>{"b", "i", "font", "small", "em", "span"}.contains(tag)) {
                ++elements[tag];
            }
            return true;
        }
        void leave(const GumboNode*) override {}
    } bounded, unbounded;
    HtmlTree::walk(HtmlTree(html).root(), bounded);
    GumboOutput* whole = gumbo_parse(html.c_str());
    HtmlTree::walk(whole->document, unbounded);
    gumbo_destroy_output(&kGumboDefaultOptions, whole);
    EXPECT_EQ(bounded.elements, unbounded.elements);
    EXPECT_EQ(bounded.elements["li"], 3 * 200);
}

}  // namespace
}  // namespace tovin
