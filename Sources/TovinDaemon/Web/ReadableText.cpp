// Readable text from HTML and PDF: one parse and one linear walk, so hostile markup (many
// openings, nothing closed, deep nesting) costs time in proportion to its size.
#include "TovinDaemon/Web/WebLookup.h"

#include "TovinComputer/Files/HtmlTree.h"

#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tovin::WebLookup {

namespace {

constexpr std::size_t kReadableMainThreshold = 2000;
constexpr std::size_t kReadableLongLabel = 25;

struct NamedEntity {
    std::string_view name;
    std::string_view text;
};

constexpr std::array<NamedEntity, 18> kNamedEntities{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"rsquo", "\u2019"},
    {"lsquo", "\u2018"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"hellip", "\u2026"},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"euro", "\u20AC"},
    {"copy", "\u00A9"},
    {"middot", "\u00B7"},
    {"laquo", "\u00AB"},
    {"raquo", "\u00BB"},
}};

bool readableIsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool readableIsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool readableIsHex(char c) {
    return readableIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool readableDropped(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_ASIDE:
            return true;
        default:
            return false;
    }
}

// Gumbo has no tag of its own for newer elements such as dialog: their name is in the source.
bool readableDroppedUnknown(const GumboNode* node) {
    GumboStringPiece name = node->v.element.original_tag;
    if (name.data == nullptr)
        return false;
    gumbo_tag_from_original_text(&name);
    return text::caseInsensitiveEquals(std::string_view(name.data, name.length), "dialog");
}

bool readableInline(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_B:
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_SMALL:
        case GUMBO_TAG_SUP:
        case GUMBO_TAG_SUB:
        case GUMBO_TAG_MARK:
        case GUMBO_TAG_U:
        case GUMBO_TAG_ABBR:
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_FONT:
            return true;
        default:
            return false;
    }
}

bool readableOpensLine(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_BR:
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIGCAPTION:
            return true;
        default:
            return false;
    }
}

bool readableClosesLine(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_BLOCKQUOTE:
            return true;
        default:
            return false;
    }
}

// Folds runs of spaces, tabs, carriage returns, form feeds and no-break spaces (and, without
// `keepLines`, every white space and line break) into one space, and trims both ends.
std::string readableFold(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Most of a page is ASCII: its blanks are known without decoding.
        const bool ascii = byte < 0x80;
        const auto decoded = ascii ? text::DecodedChar{} : text::decodeUtf8(text, i);
        const char32_t c = ascii ? byte : decoded.codePoint;
        const std::size_t length = ascii ? 1 : decoded.length;
        const bool fold = keepLines ? (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == 0xA0)
                                    : text::isWhitespaceOrNewline(c);
        if (fold) {
            inRun = true;
        } else {
            if (inRun)
                out.push_back(' ');
            inRun = false;
            out.append(text.substr(i, length));
        }
        i += length;
    }
    text::trimWhitespaceAndNewlinesInPlace(out);
    return out;
}

// The walk's output, in the words of the tag-stripping passes it replaces.
class ReadableWriter : public HtmlTree::Visitor {
  public:
    explicit ReadableWriter(std::string_view base) : base_(base) {}

    void text(std::string_view piece) override { out_.append(piece); }

    bool enter(const GumboNode* node) override {
        const GumboTag tag = node->v.element.tag;
        if (readableDropped(tag) || (tag == GUMBO_TAG_UNKNOWN && readableDroppedUnknown(node))) {
            out_.push_back(' ');
            return false;
        }
        if (tag == GUMBO_TAG_A && writeLink(node))
            return false;
        openTag(tag);
        return true;
    }

    void leave(const GumboNode* node) override { closeTag(node->v.element.tag); }

    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

  private:
    void openTag(GumboTag tag) {
        if (tag == GUMBO_TAG_LI) {
            out_.append("\n- ");
        } else if (readableOpensLine(tag)) {
            out_.push_back('\n');
        } else if (!readableInline(tag)) {
            out_.push_back(' ');
        }
    }

    void closeTag(GumboTag tag) {
        if (readableClosesLine(tag)) {
            out_.push_back('\n');
        } else if (!readableInline(tag) && !readableIsVoidTag(tag)) {
            out_.push_back(' ');
        }
    }

    static bool readableIsVoidTag(GumboTag tag) {
        return HtmlTree::isVoidElement(gumbo_normalized_tagname(tag));
    }

    // A link with an address of its own: its label on one line, as a Markdown link when long.
    bool writeLink(const GumboNode* node) {
        const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
        if (href == nullptr || href->value[0] == '\0' || href->value[0] == '#')
            return false;
        ReadableWriter inner(base_);
        inner.out_.reserve(64);
        for (unsigned int i = 0; i < node->v.element.children.length; ++i) {
            HtmlTree::walk(static_cast<const GumboNode*>(node->v.element.children.data[i]), inner);
        }
        const std::string label = readableFold(inner.out_, false);
        if (text::characterCount(label) >= kReadableLongLabel) {
            auto absolute = UrlParts::resolve(base_, href->value);
            auto parts = absolute ? UrlParts::parse(*absolute) : std::nullopt;
            if (parts && (parts->scheme == "http" || parts->scheme == "https")) {
                out_.append(" [" + label + "](" + *absolute + ") ");
                return true;
            }
        }
        out_.append(" " + label + " ");
        return true;
    }

    std::string_view base_;  // the caller's, which outlives the walk
    std::string out_;
};

const GumboNode* readableFind(const GumboNode* root, GumboTag wanted) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT) {
            if (node->v.element.tag == wanted)
                return node;
            children = &node->v.element.children;
        } else {
            continue;
        }
        for (unsigned int i = children->length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    return nullptr;
}

// All the text below a node, of every element.
class ReadableAllText : public HtmlTree::Visitor {
  public:
    void text(std::string_view piece) override { out.append(piece); }
    bool enter(const GumboNode*) override { return true; }
    void leave(const GumboNode*) override {}

    std::string out;
};

std::string readableTextOf(const GumboNode* node) {
    ReadableAllText all;
    HtmlTree::walk(node, all);
    return std::move(all.out);
}

// The content of an element as the source wrote it, from after its opening tag to its closing
// tag (or the end of the document when it never closes).
std::string_view readableSourceContent(const GumboNode* node, std::string_view html) {
    const auto& element = node->v.element;
    if (element.original_tag.data == nullptr)
        return {};
    const std::size_t begin = element.start_pos.offset + element.original_tag.length;
    std::size_t end = html.size();
    if (element.original_end_tag.data != nullptr && element.end_pos.offset >= begin) {
        end = element.end_pos.offset;
    }
    return begin <= end && end <= html.size() ? html.substr(begin, end - begin)
                                              : std::string_view();
}

std::string readableLines(std::string_view folded) {
    std::string out;
    std::string last;
    bool any = false;
    std::size_t start = 0;
    while (start <= folded.size()) {
        auto end = folded.find('\n', start);
        if (end == std::string_view::npos)
            end = folded.size();
        std::string_view line = folded.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty() && line != "-" && !(any && line == last)) {
            if (any)
                out.push_back('\n');
            out.append(line);
            last.assign(line);
            any = true;
        }
        start = end + 1;
    }
    return out;
}

text::RegexOptions readablePatternOptions() {
    text::RegexOptions options;
    options.caseInsensitive = true;
    options.dotAll = true;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return options;
}

}  // namespace

std::string decode(std::string_view text) {
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // The reference's name: "#x" and hex digits, "#" and digits, or letters; then ";".
        std::size_t end = amp + 1;
        bool hex = false;
        bool numeric = false;
        if (end < text.size() && text[end] == '#') {
            numeric = true;
            ++end;
            if (end < text.size() && text[end] == 'x') {
                hex = true;
                ++end;
            }
        }
        const std::size_t digitsStart = end;
        while (end < text.size() && (hex       ? readableIsHex(text[end])
                                     : numeric ? readableIsDigit(text[end])
                                               : readableIsAlpha(text[end]))) {
            ++end;
        }
        if (end == digitsStart || end >= text.size() || text[end] != ';') {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        const std::string_view name = text.substr(amp + 1, end - amp - 1);
        const std::string_view digits = text.substr(digitsStart, end - digitsStart);
        bool done = false;
        if (numeric) {
            std::uint64_t value = 0;
            bool fits = true;
            for (char c : digits) {
                const int d = readableIsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
                if (value > 0xFFFFFFFFull) {
                    fits = false;
                    break;
                }
            }
            if (fits && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                text::appendUtf8(out, static_cast<char32_t>(value));
                done = true;
            }
        }
        if (!done) {
            const std::string lower = text::lowercased(name);
            auto it = std::find_if(kNamedEntities.begin(), kNamedEntities.end(),
                                   [&](const NamedEntity& e) { return e.name == lower; });
            if (it != kNamedEntities.end()) {
                out.append(it->text);
            } else {
                out.append(text.substr(amp, end + 1 - amp));
            }
        }
        i = end + 1;
    }
    return out;
}

std::string plain(std::string_view html, bool keepLines) {
    std::string text =
        replace("</?(b|i|em|strong|span|small|sup|sub|mark|u|abbr|code|font)\\b[^>]*>", html, "");
    text = replace("<[^>]+>", text, " ");
    return readableFold(decode(text), keepLines);
}

std::optional<std::string> first(std::string_view pattern, std::string_view text) {
    try {
        const text::Regex regex(pattern, readablePatternOptions());
        if (regex.groupCount() < 1)
            return std::nullopt;
        auto match = regex.firstMatch(text);
        if (!match || !match->group(1))
            return std::nullopt;
        return match->group(1)->text;
    } catch (const text::RegexError&) {
        return std::nullopt;
    }
}

std::string replace(std::string_view pattern, std::string_view text, std::string_view replacement) {
    try {
        const text::Regex regex(pattern, readablePatternOptions());
        return regex.replaceAll(text, text::Regex::escapeTemplate(replacement));
    } catch (const text::RegexError&) {
        return std::string(text);
    }
}

Readable readable(std::string_view html, std::string_view base) {
    const HtmlTree tree(html);
    Readable result;
    if (const GumboNode* title = readableFind(tree.root(), GUMBO_TAG_TITLE)) {
        result.title = readableFold(readableTextOf(title), false);
    }
    const GumboNode* body = tree.root();
    if (const GumboNode* main = readableFind(tree.root(), GUMBO_TAG_MAIN)) {
        // Whether it holds more characters than the threshold, counted no further than that.
        const std::string_view content = readableSourceContent(main, tree.source());
        if (text::characterBoundary(content, kReadableMainThreshold) < content.size()) {
            body = main;
        }
    }
    ReadableWriter writer(base);
    writer.reserve(html.size());  // the text is at most about the page's size: no regrowth
    HtmlTree::walk(body, writer);
    result.text = readableLines(readableFold(writer.take(), true));
    return result;
}

}  // namespace tovin::WebLookup
