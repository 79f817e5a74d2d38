// HTML from pages and files: the bounded tree (nesting, attributes and size bounded before gumbo
// sees the markup), a file's text and a web page's readable text.

#include <gumbo.h>

#include "FuzzSupport.h"
#include "TovinComputer/Files/DocumentText.h"
#include "TovinComputer/Files/HtmlTree.h"
#include "TovinDaemon/Web/WebLookup.h"

namespace {

using namespace tovin;

// Checks the tree's bounds on a walk.
class HtmlBounds : public HtmlTree::Visitor {
  public:
    void text(std::string_view) override {}
    bool enter(const GumboInternalNode* element) override {
        TOVIN_FUZZ_CHECK(element->v.element.attributes.length <= 256);
        return true;
    }
    void leave(const GumboInternalNode*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    {
        const HtmlTree tree(html);
        TOVIN_FUZZ_CHECK(tree.source().size() <= html.size());
        HtmlBounds bounds;
        HtmlTree::walk(tree.root(), bounds);
    }
    (void)documents::htmlText(html);
    (void)WebLookup::readable(html, "https://example.com/a/b.html");
    return 0;
}
