#include "TovinComputer/Files/HtmlTree.h"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <algorithm>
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

// Gumbo compares each attribute of a tag with every earlier one, so a tag keeps its first 256:
// a tag with 500,000 attributes (5 MB) costs its size, not its square.
TEST(HtmlTreeTest, KeepsTheFirstAttributesOfATag) {
    for (const int count : {256, 257, 500'000}) {
        SCOPED_TRACE(count);
        for (const char* end : {">text</a>", "/>text"}) {
            const HtmlTreeSeen seen = htmlTreeSeen("<a" + attributes(count) + end);
            const auto link =
                std::find_if(seen.elements.begin(), seen.elements.end(),
                             [](const auto& element) { return element.first == "a"; });
            ASSERT_NE(link, seen.elements.end());
            ASSERT_EQ(link->second.size(), 256u);
            EXPECT_EQ(link->second.front(), "x0");
            EXPECT_EQ(link->second.back(), "x255");
            EXPECT_EQ(seen.words, "text");
        }
    }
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

}  // namespace
}  // namespace tovin
