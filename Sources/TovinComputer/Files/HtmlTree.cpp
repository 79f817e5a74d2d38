#include "TovinComputer/Files/HtmlTree.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

constexpr std::size_t kHtmlTreeMaxDepth = 256;
constexpr std::size_t kHtmlTreeMaxAttributes = 256;

bool htmlTreeIsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool htmlTreeIsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool htmlTreeIsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where a tag's markup ends, read as a browser's tokenizer reads it from the end of the tag name:
// attribute names, values unquoted or in either quotes (a ">" inside quotes ends nothing), "/" and
// white space between them.
struct HtmlTreeTag {
    std::size_t end = 0;       // just past its ">", or the end of the text when it has none
    bool closed = false;       // it has its ">"
    bool selfClosing = false;  // written "/>"
    // Where the first attribute beyond kHtmlTreeMaxAttributes starts, if there is one.
    std::size_t cut = std::string_view::npos;
};

HtmlTreeTag htmlTreeScanTag(std::string_view html, std::size_t from) {
    enum class State {
        name,
        beforeAttribute,
        attributeName,
        afterName,
        beforeValue,
        quoted,
        unquoted,
        afterQuoted,
        selfClosing
    };
    HtmlTreeTag tag;
    State state = State::name;
    char quote = 0;
    std::size_t attributes = 0;
    const auto startAttribute = [&](std::size_t at) {
        if (++attributes == kHtmlTreeMaxAttributes + 1) {
            tag.cut = at;
        }
    };
    std::size_t i = from;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        switch (state) {
            case State::name:
            case State::attributeName:
            case State::unquoted:
                if (htmlTreeIsSpace(c)) {
                    state =
                        state == State::attributeName ? State::afterName : State::beforeAttribute;
                } else if (c == '>') {
                    tag.closed = true;
                } else if (c == '/' && state != State::unquoted) {
                    state = State::selfClosing;
                } else if (c == '=' && state == State::attributeName) {
                    state = State::beforeValue;
                }
                break;
            case State::beforeAttribute:
            case State::afterName:
            case State::afterQuoted:
                if (htmlTreeIsSpace(c)) {
                    state = state == State::afterQuoted ? State::beforeAttribute : state;
                } else if (c == '>') {
                    tag.closed = true;
                } else if (c == '/') {
                    state = State::selfClosing;
                } else if (c == '=' && state == State::afterName) {
                    state = State::beforeValue;
                } else {
                    startAttribute(i);
                    state = State::attributeName;
                }
                break;
            case State::beforeValue:
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = State::quoted;
                } else if (c == '>') {
                    tag.closed = true;
                } else if (!htmlTreeIsSpace(c)) {
                    state = State::unquoted;
                }
                break;
            case State::quoted:
                if (c == quote) {
                    state = State::afterQuoted;
                }
                break;
            case State::selfClosing:
                if (c == '>') {
                    tag.closed = true;
                    tag.selfClosing = true;
                } else {
                    state = State::beforeAttribute;
                    --i;  // read again as the start of an attribute
                }
                break;
        }
        if (tag.closed) {
            ++i;
            break;
        }
    }
    tag.end = i;
    return tag;
}

// A linear scan that drops the opening and matching closing tags nested deeper than
// kHtmlTreeMaxDepth and the attributes of a tag beyond kHtmlTreeMaxAttributes, skipping comments
// and the raw text of script, style and the like.
std::string htmlTreeBoundNesting(std::string_view html) {
    html = html.substr(0, std::min(html.size(), HtmlTree::maxBytes));
    std::string out;
    out.reserve(html.size());
    std::vector<std::string> open;
    std::size_t skippedOpen = 0;
    std::size_t i = 0;
    auto lowerName = [&](std::size_t from) {
        std::size_t end = from;
        while (end < html.size() && (htmlTreeIsAlpha(html[end]) || htmlTreeIsDigit(html[end]) ||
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
        if (nameStart >= html.size() || !htmlTreeIsAlpha(html[nameStart])) {
            out.push_back('<');
            i = lt + 1;
            continue;
        }
        auto [name, nameEnd] = lowerName(nameStart);
        const HtmlTreeTag scanned = htmlTreeScanTag(html, nameEnd);
        std::string cutTag;
        std::string_view tag = html.substr(lt, scanned.end - lt);
        if (scanned.cut != std::string_view::npos) {
            cutTag = html.substr(lt, scanned.cut - lt);
            if (scanned.closed) {
                cutTag += scanned.selfClosing ? "/>" : ">";
            }
            tag = cutTag;
        }
        i = scanned.end;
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
        const bool selfClosing = scanned.selfClosing;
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
        if (HtmlTree::isVoidElement(name) || selfClosing) {
            out.append(tag);
        } else if (open.size() < kHtmlTreeMaxDepth) {
            open.push_back(std::move(name));
            out.append(tag);
        } else {
            ++skippedOpen;
        }
    }
    return out;
}

}  // namespace

bool HtmlTree::isVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kVoid{
        "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
        "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

HtmlTree::HtmlTree(std::string_view html)
    : source_(htmlTreeBoundNesting(html)),
      output_(gumbo_parse_with_options(&kGumboDefaultOptions, source_.data(), source_.size())) {}

HtmlTree::~HtmlTree() {
    gumbo_destroy_output(&kGumboDefaultOptions, output_);
}

const GumboNode* HtmlTree::root() const {
    return output_->document;
}

void HtmlTree::walk(const GumboNode* from, Visitor& visitor) {
    struct Step {
        const GumboNode* node;
        bool leaving;
    };
    std::vector<Step> stack{{from, false}};
    auto pushChildren = [&stack](const GumboVector& children) {
        for (unsigned int i = children.length; i > 0; --i) {
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
        }
    };
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const GumboNode* node = step.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            visitor.text(node->v.text.text);
        } else if (node->type == GUMBO_NODE_DOCUMENT) {
            pushChildren(node->v.document.children);
        } else if (node->type == GUMBO_NODE_ELEMENT) {
            if (step.leaving) {
                visitor.leave(node);
            } else if (visitor.enter(node)) {
                stack.push_back({node, true});
                pushChildren(node->v.element.children);
            }
        }
    }
}

}  // namespace tovin
