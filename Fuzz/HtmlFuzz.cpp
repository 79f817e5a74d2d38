// Property: however the markup nests, the tree gumbo builds stays within the nesting and attribute
// bounds and the markup's size, at a cost linear in its size.
// HTML from pages and files: the bounded tree (nesting, attributes and size bounded before gumbo
// sees the markup), a file's text and a web page's readable text.

#include <gumbo.h>

#include "FuzzSupport.h"
#include "TovinComputer/Files/DocumentText.h"
#include "TovinComputer/Files/HtmlTree.h"
#include "TovinDaemon/Web/WebLookup.h"

namespace {

using namespace tovin;

// Checks the tree's bounds on a walk: attributes, how deep elements nest (the reader's 256 and the
// few elements the parser adds itself) and how many there are for the markup's size.
class HtmlBounds : public HtmlTree::Visitor {
  public:
    void text(std::string_view) override {}
    bool enter(const GumboInternalNode* element) override {
        TOVIN_FUZZ_CHECK(element->v.element.attributes.length <= 256);
        TOVIN_FUZZ_CHECK(++depth_ <= 4 * 256);
        ++elements_;
        return true;
    }
    void leave(const GumboInternalNode*) override { --depth_; }
    std::size_t elements() const { return elements_; }

  private:
    std::size_t depth_ = 0;
    std::size_t elements_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    {
        const HtmlTree tree(html);
        // At most the markup's size, and a formatting tag read as "span" ("<b>" as "<span>").
        TOVIN_FUZZ_CHECK(tree.source().size() <= 2 * html.size() + 8);
        HtmlBounds bounds;
        HtmlTree::walk(tree.root(), bounds);
        TOVIN_FUZZ_CHECK(bounds.elements() <= html.size() + 16);
    }
    (void)documents::htmlText(html);
    (void)WebLookup::readable(html, "https://example.com/a/b.html");
    fuzz::checkLinearTime(html, [](const std::string& markup) { (void)HtmlTree(markup); });
    return 0;
}
