#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace tovin {

// One HTML document parsed by gumbo, for reading its text. Gumbo's time and memory grow with the
// square of the nesting depth and of the attributes on one tag, it builds and frees its tree
// recursively, and HTML's rules make it copy every formatting element still open (b, i, font…)
// into each later paragraph, so a linear scan before parsing bounds them all: tags nested deeper
// than 256 are dropped (their text stays), a tag keeps its first 256 attributes and a link only its
// href, the formatting elements other than links are read as "span" (the same text in the same
// places, never copied), and only the first maxBytes of the markup are read.
// Hostile markup costs time and memory in proportion to its size. Never throws for bad markup;
// otherwise parsed as a browser would.
class HtmlTree {
  public:
    static constexpr std::size_t maxBytes = 8u << 20;  // 8 MiB

    explicit HtmlTree(std::string_view html);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    // The document node.
    const GumboInternalNode* root() const;
    // What was parsed: the markup with its nesting bounded. The nodes' source positions point here.
    std::string_view source() const { return source_; }

    // What a walk tells. Elements only (template contents and comments are passed over); the
    // document node itself is never entered, only its children.
    class Visitor {
      public:
        virtual ~Visitor() = default;
        // Text, white space and CDATA, in document order.
        virtual void text(std::string_view piece) = 0;
        // False passes over the element's children, and then `leave` is not called for it.
        virtual bool enter(const GumboInternalNode* element) = 0;
        virtual void leave(const GumboInternalNode* element) = 0;
    };

    // Visits `from` and all below it in document order on an explicit stack, so that a tree of
    // any depth never uses up the thread's own.
    static void walk(const GumboInternalNode* from, Visitor& visitor);

    // Whether a lower-case tag name is a void element (br, img…): one without content or a
    // closing tag.
    static bool isVoidElement(std::string_view name);

  private:
    class Memory;
    std::string source_;
    std::unique_ptr<Memory> memory_;  // all the tree's memory, given back with it
    GumboInternalOutput* output_;
};

}  // namespace tovin
