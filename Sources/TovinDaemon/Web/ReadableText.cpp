// Readable text from HTML and PDF: one parse and one linear walk, so hostile markup (many
// openings, nothing closed, deep nesting) costs time in proportion to its size.
#include "TovinDaemon/Web/WebLookup.h"

#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovin::WebLookup {

namespace {

// Gumbo builds and frees its tree recursively: deeper nesting than this is flattened before
// parsing (the tags beyond it go, their text stays).
constexpr std::size_t kReadableMaxDepth = 256;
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

bool readableIsVoid(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kVoid{
        "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
        "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

// A linear scan that drops the opening and matching closing tags nested deeper than
// kReadableMaxDepth, skipping comments and the raw text of script, style and the like.
std::string readableBoundNesting(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::vector<std::string> open;
    std::size_t skippedOpen = 0;
    std::size_t i = 0;
    auto lowerName = [&](std::size_t from) {
        std::size_t end = from;
        while (end < html.size() && (readableIsAlpha(html[end]) || readableIsDigit(html[end]) ||
                                     html[end] == '-' || html[end] == ':')) {
            ++end;
        }
        return std::pair{text::lowercased(html.substr(from, end - from)), end};
    };
    while (i < html.size()) {
        auto lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(html.substr(i));
            break;
        }
        out.append(html.substr(i, lt - i));
        if (html.substr(lt, 4) == "<!--") {
            auto end = html.find("-->", lt + 4);
            end = end == std::string_view::npos ? html.size() : end + 3;
            out.append(html.substr(lt, end - lt));
            i = end;
            continue;
        }
        const bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        const std::size_t nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= html.size() || !readableIsAlpha(html[nameStart])) {
            out.push_back('<');
            i = lt + 1;
            continue;
        }
        auto [name, nameEnd] = lowerName(nameStart);
        auto gt = html.find('>', nameEnd);
        const std::size_t tagEnd = gt == std::string_view::npos ? html.size() : gt + 1;
        const std::string_view tag = html.substr(lt, tagEnd - lt);
        i = tagEnd;
        if (closing) {
            auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend()) {
                open.erase(std::next(it).base(), open.end());
                out.append(tag);
            } else if (skippedOpen > 0) {
                --skippedOpen;
            } else {
                out.append(tag);
            }
            continue;
        }
        const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        const bool rawText = name == "script" || name == "style" || name == "textarea" ||
                             name == "title" || name == "xmp" || name == "noscript" ||
                             name == "iframe" || name == "noembed" || name == "noframes";
        if (rawText) {
            // Their content is not markup: copy it as it is, up to the matching closing tag.
            const std::string closer = "</" + name;
            std::size_t end = i;
            while (true) {
                end = html.find("</", end);
                if (end == std::string_view::npos) {
                    end = html.size();
                    break;
                }
                if (text::caseInsensitiveEquals(html.substr(end, closer.size()), closer))
                    break;
                end += 2;
            }
            out.append(tag);
            out.append(html.substr(i, end - i));
            i = end;
            continue;
        }
        if (readableIsVoid(name) || selfClosing) {
            out.append(tag);
        } else if (open.size() < kReadableMaxDepth) {
            open.push_back(std::move(name));
            out.append(tag);
        } else {
            ++skippedOpen;
        }
    }
    return out;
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
        const auto decoded = text::decodeUtf8(text, i);
        const char32_t c = decoded.codePoint;
        const bool fold = keepLines ? (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == 0xA0)
                                    : text::isWhitespaceOrNewline(c);
        if (fold) {
            inRun = true;
        } else {
            if (inRun)
                out.push_back(' ');
            inRun = false;
            out.append(text.substr(i, decoded.length));
        }
        i += decoded.length;
    }
    if (inRun)
        out.push_back(' ');
    return text::trimWhitespaceAndNewlines(out);
}

// The walk's output, in the words of the tag-stripping passes it replaces.
class ReadableWriter {
  public:
    explicit ReadableWriter(std::string_view base) : base_(base) {}

    void walk(const GumboNode* root) {
        struct Step {
            const GumboNode* node;
            bool closing;
        };
        std::vector<Step> stack{{root, false}};
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            const GumboNode* node = step.node;
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
                node->type == GUMBO_NODE_CDATA) {
                out_.append(node->v.text.text);
                continue;
            }
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
                continue;
            if (node->type == GUMBO_NODE_DOCUMENT) {
                pushChildren(stack, node->v.document.children);
                continue;
            }
            const GumboTag tag = node->v.element.tag;
            if (step.closing) {
                closeTag(tag);
                continue;
            }
            if (readableDropped(tag) ||
                (tag == GUMBO_TAG_UNKNOWN && readableDroppedUnknown(node))) {
                out_.push_back(' ');
                continue;
            }
            if (tag == GUMBO_TAG_A && writeLink(node))
                continue;
            openTag(tag);
            stack.push_back({node, true});
            pushChildren(stack, node->v.element.children);
        }
    }

    std::string take() { return std::move(out_); }

  private:
    template <typename Stack>
    static void pushChildren(Stack& stack, const GumboVector& children) {
        for (unsigned int i = children.length; i > 0; --i) {
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
        }
    }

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
        return readableIsVoid(gumbo_normalized_tagname(tag));
    }

    // A link with an address of its own: its label on one line, as a Markdown link when long.
    bool writeLink(const GumboNode* node) {
        const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
        if (href == nullptr || href->value[0] == '\0' || href->value[0] == '#')
            return false;
        ReadableWriter inner(base_);
        inner.out_.reserve(64);
        for (unsigned int i = 0; i < node->v.element.children.length; ++i) {
            inner.walk(static_cast<const GumboNode*>(node->v.element.children.data[i]));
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

    std::string base_;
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

std::string readableTextOf(const GumboNode* node) {
    std::string out;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* current = stack.back();
        stack.pop_back();
        if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE ||
            current->type == GUMBO_NODE_CDATA) {
            out.append(current->v.text.text);
        } else if (current->type == GUMBO_NODE_ELEMENT) {
            const auto& children = current->v.element.children;
            for (unsigned int i = children.length; i > 0; --i) {
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
            }
        }
    }
    return out;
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
    const std::string bounded = readableBoundNesting(html);
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, bounded.data(), bounded.size()),
        [](GumboOutput* parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    Readable result;
    if (const GumboNode* title = readableFind(output->document, GUMBO_TAG_TITLE)) {
        result.title = readableFold(readableTextOf(title), false);
    }
    const GumboNode* body = output->document;
    if (const GumboNode* main = readableFind(output->document, GUMBO_TAG_MAIN)) {
        if (text::characterCount(readableSourceContent(main, bounded)) > kReadableMainThreshold) {
            body = main;
        }
    }
    ReadableWriter writer(base);
    writer.walk(body);
    result.text = readableLines(readableFold(writer.take(), true));
    return result;
}

}  // namespace tovin::WebLookup
