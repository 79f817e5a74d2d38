#include "TovinComputer/Files/HtmlTree.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TovinLazy/gumbo.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

constexpr std::size_t kHtmlTreeMaxDepth = 256;
constexpr std::size_t kHtmlTreeMaxAttributes = 256;
// A link is the one formatting element left (see htmlTreeBoundNesting), and HTML's rules copy an
// unclosed one, attributes and all, into every later paragraph: it keeps only its address.
constexpr std::size_t kHtmlTreeMaxLinkAttributes = 0;

// The formatting elements of HTML's tree rules other than "a". The rules keep each one that is
// still open in a list and open a copy of all of them again in every paragraph after the one that
// closed them, so a page that opens a few hundred distinct ones and then many short paragraphs
// makes the parser build a few hundred elements a paragraph. Read as the plain inline element
// "span" they are never copied; their text and where it stands stay the same.
constexpr std::array<std::string_view, 13> kHtmlTreeFormatting{
    "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};

bool htmlTreeIsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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
    // Where the first attribute beyond the cap starts, if there is one.
    std::size_t cut = std::string_view::npos;
    // The first "href" attribute when it stands beyond the cap: where it starts and ends.
    std::size_t hrefStart = std::string_view::npos;
    std::size_t hrefEnd = std::string_view::npos;
};

HtmlTreeTag htmlTreeScanTag(std::string_view html, std::size_t from, std::size_t maxAttributes) {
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
    std::size_t attributeStart = 0;  // of the attribute being read
    std::size_t hrefIndex = 0;       // the number of the href beyond the cap, once found
    const auto startAttribute = [&](std::size_t at) {
        if (++attributes == maxAttributes + 1) {
            tag.cut = at;
        }
        if (hrefIndex != 0 && attributes == hrefIndex + 1) {
            tag.hrefEnd = at;  // the href ends where the next attribute begins
        }
        attributeStart = at;
    };
    std::size_t i = from;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        const State before = state;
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
        if (before == State::attributeName && state != State::attributeName &&
            attributes > maxAttributes && tag.hrefStart == std::string_view::npos &&
            text::caseInsensitiveEquals(html.substr(attributeStart, i - attributeStart), "href")) {
            tag.hrefStart = attributeStart;
            hrefIndex = attributes;
        }
        if (tag.closed) {
            ++i;
            break;
        }
    }
    tag.end = i;
    if (tag.hrefStart != std::string_view::npos) {
        std::size_t end = std::min(tag.hrefEnd, tag.end);
        while (end > tag.hrefStart && (htmlTreeIsSpace(html[end - 1]) || html[end - 1] == '>')) {
            --end;
        }
        tag.hrefEnd = end;
    }
    return tag;
}

// ---- What the parser will have open
// --------------------------------------------------------------
//
// Gumbo builds its tree by HTML's rules: elements open, close on their end tags, and close by
// themselves on many others (a paragraph when a list starts, a cell when the next one does, every
// element above one whose end tag comes). Its time goes up with the number of elements open at
// once, so the scan keeps its own account of them and drops start tags once 256 are open. The
// account must never hold fewer than gumbo has open, or a page could make gumbo nest without
// bound; so it closes an element only when gumbo surely closes it too, and when gumbo may or may
// not close one, the account keeps it but marks it and all above it unsure: an unsure element is
// closed only from the top, never by an end tag that reaches past it.

bool htmlTreeOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool htmlTreeHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Where "in scope" stops looking, for every kind of scope (the widest set: stopping early only
// makes the account keep more).
bool htmlTreeScopeBoundary(std::string_view name) {
    return htmlTreeOneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee",
                                "object", "template", "mi", "mo", "mn", "ms", "mtext",
                                "annotation-xml", "foreignobject", "desc", "title"});
}

// HTML's "special" elements: an end tag of another name never closes past one.
bool htmlTreeSpecial(std::string_view name) {
    return htmlTreeHeading(name) || htmlTreeScopeBoundary(name) ||
           htmlTreeOneOf(
               name, {"address",  "area",       "article", "aside",     "base",       "basefont",
                      "bgsound",  "blockquote", "body",    "br",        "button",     "center",
                      "col",      "colgroup",   "dd",      "details",   "dir",        "div",
                      "dl",       "dt",         "embed",   "fieldset",  "figcaption", "figure",
                      "footer",   "form",       "frame",   "frameset",  "head",       "header",
                      "hgroup",   "hr",         "iframe",  "img",       "input",      "isindex",
                      "keygen",   "li",         "link",    "listing",   "main",       "menu",
                      "menuitem", "meta",       "nav",     "noembed",   "noframes",   "noscript",
                      "ol",       "p",          "param",   "plaintext", "pre",        "script",
                      "search",   "section",    "select",  "source",    "style",      "summary",
                      "tbody",    "textarea",   "tfoot",   "thead",     "tr",         "track",
                      "ul",       "wbr",        "xmp",     "image"});
}

// Start tags that close an open paragraph.
bool htmlTreeClosesParagraph(std::string_view name) {
    return htmlTreeHeading(name) ||
           htmlTreeOneOf(name,
                         {"address", "article", "aside",   "blockquote", "center",    "details",
                          "dialog",  "dir",     "div",     "dl",         "fieldset",  "figcaption",
                          "figure",  "footer",  "header",  "hgroup",     "main",      "menu",
                          "nav",     "ol",      "p",       "search",     "section",   "summary",
                          "ul",      "pre",     "listing", "form",       "plaintext", "hr",
                          "xmp",     "li",      "dd",      "dt",         "isindex"});
}

// End tags that close their element and all above it when it is in scope.
bool htmlTreeClosesInScope(std::string_view name) {
    return htmlTreeOneOf(
        name,
        {"address", "article", "aside", "blockquote", "button",     "center", "details", "dialog",
         "dir",     "div",     "dl",    "fieldset",   "figcaption", "figure", "footer",  "header",
         "hgroup",  "listing", "main",  "menu",       "nav",        "ol",     "pre",     "search",
         "section", "summary", "ul",    "applet",     "marquee",    "object", "dd",      "dt"});
}

bool htmlTreeTablePart(std::string_view name) {
    return htmlTreeOneOf(
        name, {"caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"});
}

// In foreign content (SVG, MathML) these start tags end it.
bool htmlTreeLeavesForeign(std::string_view name) {
    return htmlTreeHeading(name) ||
           htmlTreeOneOf(
               name, {"b",   "big", "blockquote", "body",    "br",    "center", "code",   "dd",
                      "div", "dl",  "dt",         "em",      "embed", "font",   "head",   "hr",
                      "i",   "img", "li",         "listing", "menu",  "meta",   "nobr",   "ol",
                      "p",   "pre", "ruby",       "s",       "small", "span",   "strike", "strong",
                      "sub", "sup", "table",      "tt",      "u",     "ul",     "var"});
}

// Inside these, foreign content reads HTML again.
bool htmlTreeIntegrationPoint(std::string_view name) {
    return htmlTreeOneOf(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext",
                                "annotation-xml"});
}

// Elements gumbo may never have opened, or may close on its own without a tag of theirs: they are
// unsure from the start.
bool htmlTreeUnsureByName(std::string_view name) {
    return htmlTreeTablePart(name) ||
           htmlTreeOneOf(name, {"form", "frameset", "noscript", "rb", "rp", "rt", "rtc"});
}

// Elements without content or an end tag, as gumbo reads them.
bool htmlTreeVoid(std::string_view name) {
    return HtmlTree::isVoidElement(name) ||
           htmlTreeOneOf(name, {"image", "isindex", "frame", "bgsound"});
}

// Elements whose content HTML's rules read as text up to their end tag (or the end, for
// "plaintext").
bool htmlTreeRawText(std::string_view name) {
    return htmlTreeOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                                "noframes", "plaintext"});
}

// The account's name for a self-closed raw-text tag in foreign content (see start).
constexpr std::string_view kHtmlTreeCountedName = "/counted";

auto htmlTreeNamed(std::string_view wanted) {
    return [wanted](std::string_view name) { return name == wanted; };
}

class HtmlTreeOpenElements {
  public:
    std::size_t size() const { return open_.size(); }

    // Whether gumbo surely reads HTML (not SVG or MathML) where the scan stands.
    bool surelyHtml() const {
        if (foreign_ == 0) {
            return true;
        }
        const Open& top = open_.back();
        return !top.unsure() && (!top.foreign || htmlTreeIntegrationPoint(top.name));
    }

    // A start tag that gumbo will read. `selfClosing`: written "<x/>".
    void start(const std::string& name, bool selfClosing) {
        noteReopening();
        const bool wasGuessing = guessing_;
        if (!open_.empty() && open_.back().foreign &&
            !htmlTreeIntegrationPoint(open_.back().name)) {
            if (!htmlTreeLeavesForeign(name)) {
                // A foreign element, which "<x/>" closes at once. Under an unsure one gumbo may
                // read HTML instead: only mark what its rules may close.
                if (open_.back().unsure()) {
                    guessing_ = true;
                    closeFor(name);
                    if (!htmlTreeVoid(name)) {
                        push(name, true);
                    }
                    guessing_ = wasGuessing;
                } else if (!selfClosing) {
                    push(name, true);
                } else if (htmlTreeRawText(name)) {
                    // Gumbo closes it at once, but the scan guesses at the raw text it would hold
                    // in HTML: it counts against the bound until its foreign parent closes, so
                    // such tags cost at most the bound's worth of guesses there. It has a name no
                    // end tag matches and that reads no HTML inside (an SVG "title" would).
                    push(std::string(kHtmlTreeCountedName), true);
                }
                return;
            }
            leaveForeign();
        }
        closeFor(name);
        noteReopening();
        if (htmlTreeVoid(name) || name == "html" || name == "head" || name == "body") {
            return;  // the last three only add to elements gumbo made itself
        }
        if ((name == "svg" || name == "math") && selfClosing) {
            return;
        }
        push(name, name == "svg" || name == "math");
    }

    // Until `guess(false)`, tags that gumbo may read as text: what they may open is unsure, and
    // they close nothing, only mark what they may close.
    void guess(bool on) { guessing_ = on; }

    bool has(std::string_view name) const {
        return std::any_of(open_.begin(), open_.end(),
                           [&](const Open& element) { return element.name == name; });
    }

    // An end tag that gumbo will read.
    void end(const std::string& name) {
        const bool wasGuessing = guessing_;
        if (!open_.empty() && open_.back().foreign) {
            switch (endForeign(name)) {
                case ForeignEnd::closed:
                    return;
                case ForeignEnd::maybe:
                    guessing_ = true;
                    break;
                case ForeignEnd::html:
                    break;
            }
        }
        endHtml(name);
        guessing_ = wasGuessing;
    }

    // Text, which may make gumbo open again a link it closed.
    void text() { noteReopening(); }

  private:
    struct Open {
        std::string name;
        bool foreign = false;
        // Gumbo may never have opened it: it ignores the tag in some places.
        bool maybeIgnored = false;
        // Gumbo may have closed it already.
        bool maybeClosed = false;
        bool unsure() const { return maybeIgnored || maybeClosed; }
    };

    enum class ForeignEnd { closed, html, maybe };

    void endHtml(const std::string& name) {
        if (name == "html" || name == "body" || name == "head") {
            return;
        }
        if (name == "br") {
            noteReopening();  // read as "<br>"
            return;
        }
        if (name == "a") {
            formattingEnd(name);
        } else if (name == "p") {
            close(htmlTreeNamed("p"),
                  [](std::string_view n) { return htmlTreeScopeBoundary(n) || n == "button"; });
        } else if (name == "li") {
            close(htmlTreeNamed("li"), [](std::string_view n) {
                return htmlTreeScopeBoundary(n) || n == "ol" || n == "ul";
            });
        } else if (htmlTreeHeading(name)) {
            close(htmlTreeHeading, htmlTreeScopeBoundary);
        } else if (htmlTreeClosesInScope(name)) {
            close(htmlTreeNamed(name), htmlTreeScopeBoundary);
        } else if (name == "table" || htmlTreeTablePart(name)) {
            if (!close(htmlTreeNamed(name), [](std::string_view n) {
                    return n == "html" || n == "table" || n == "template";
                })) {
                // Gumbo may close the table body and row it made itself, and all above them.
                taintAbove("table");
            }
        } else if (name == "select") {
            close(htmlTreeNamed("select"),
                  [](std::string_view n) { return n != "option" && n != "optgroup"; });
        } else if (name == "template") {
            close(htmlTreeNamed(name), [](std::string_view) { return false; });
        } else if (name == "form" || name == "frameset") {
            // Gumbo takes out only the element itself (or only the current node).
            close(htmlTreeNamed(name), [](std::string_view) { return true; });
        } else {
            close(htmlTreeNamed(name), htmlTreeSpecial);
        }
    }

    void push(const std::string& name, bool foreign) {
        const bool ignored = htmlTreeUnsureByName(name) || select_ > 0 || frameset_ > 0 ||
                             guessing_ ||
                             (!open_.empty() && open_.back().unsure() && open_.back().foreign);
        open_.push_back({name, foreign, ignored, false});
        count(open_.back(), 1);
    }

    void count(const Open& element, int by) {
        if (element.foreign) {
            foreign_ += by;
        }
        if (element.name == "select") {
            select_ += by;
        }
        if (element.name == "frameset") {
            frameset_ += by;
        }
    }

    // Closes the element at `index` and all above it, as gumbo surely does too (or, while
    // guessing, marks them unsure). `linkEnds`: a link among them is done with, not one gumbo
    // opens again.
    void popTo(std::size_t index, bool linkEnds = false) {
        if (guessing_) {
            taint(index);
            return;
        }
        // A link inside a cell, caption, object or template closed with it is done with: gumbo
        // clears the formatting back to where that element began.
        std::size_t marker = open_.size();
        for (std::size_t i = index; i < open_.size() && marker == open_.size(); ++i) {
            if (htmlTreeOneOf(open_[i].name,
                              {"td", "th", "caption", "object", "applet", "marquee", "template"})) {
                marker = i;
            }
        }
        while (open_.size() > index) {
            if (!linkEnds && open_.back().name == "a" && !open_.back().foreign &&
                open_.size() - 1 < marker) {
                // Gumbo keeps a link closed this way among the formatting it opens again.
                reopening_ = true;
                reopenAt_ = std::min(reopenAt_, index);
            }
            count(open_.back(), -1);
            open_.pop_back();
        }
    }

    // Gumbo may have closed the element at `index` and all above it.
    void taint(std::size_t index) {
        for (std::size_t i = index; i < open_.size(); ++i) {
            open_[i].maybeClosed = true;
        }
    }

    void taintAbove(std::string_view name) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].name == name) {
                taint(i + 1);
                return;
            }
        }
    }

    // Gumbo closes the topmost element `target` accepts, with all above it, unless a `boundary`
    // comes first. Closes what gumbo surely closes; marks unsure what it may close.
    // Comes back true when it surely closed the element gumbo closes.
    template <class Target, class Boundary>
    bool close(Target target, Boundary boundary, bool mayPop = true) {
        bool blockedMaybe = false;
        bool poppedUnsure = false;
        for (std::size_t i = open_.size(); i-- > 0;) {
            const Open& element = open_[i];
            if (target(element.name)) {
                const bool sure = !element.unsure() && !blockedMaybe;
                if (mayPop && !poppedUnsure && (i + 1 == open_.size() || sure)) {
                    popTo(i);
                    if (sure) {
                        return !guessing_;
                    }
                    // It may have been closed already, and gumbo close one further down.
                    poppedUnsure = true;
                    continue;
                }
                taint(i);
                if (sure) {
                    return false;
                }
                continue;
            }
            if (boundary(element.name)) {
                if (!element.unsure()) {
                    return false;  // gumbo closes nothing that stands here or below
                }
                blockedMaybe = true;
            }
        }
        return false;
    }

    // The start tags that close elements on their own.
    void closeFor(const std::string& name) {
        if (select_ > 0 && (name == "select" || name == "input" || name == "keygen" ||
                            name == "textarea" || name == "table" || htmlTreeTablePart(name))) {
            close(htmlTreeNamed("select"),
                  [](std::string_view n) { return n != "option" && n != "optgroup"; });
        }
        if (name == "li" || name == "dd" || name == "dt") {
            const bool listItem = name == "li";
            close(
                [listItem](std::string_view n) {
                    return listItem ? n == "li" : (n == "dd" || n == "dt");
                },
                [](std::string_view n) {
                    return htmlTreeSpecial(n) && n != "address" && n != "div" && n != "p";
                });
        }
        if (name == "table") {
            // Only outside quirks mode, which gumbo decides from the document type.
            close(htmlTreeNamed("p"), paragraphScope, /*mayPop=*/false);
            // A table directly in a table (or its body, row or column group) ends it.
            if (!open_.empty() && !open_.back().unsure() && open_.back().name == "table") {
                popTo(open_.size() - 1);
            } else if (!open_.empty() &&
                       (open_.back().maybeClosed ||
                        htmlTreeOneOf(open_.back().name,
                                      {"tbody", "thead", "tfoot", "tr", "colgroup"}))) {
                taintAt("table");
            }
        } else if (htmlTreeClosesParagraph(name)) {
            close(htmlTreeNamed("p"), paragraphScope);
        }
        if (htmlTreeHeading(name)) {
            currentNode(htmlTreeHeading);
        } else if (name == "option") {
            currentNode(htmlTreeNamed("option"));
        } else if (name == "optgroup") {
            currentNode(htmlTreeNamed("option"));
            if (select_ > 0) {
                taintAt("optgroup");
            }
        } else if (name == "button") {
            close(htmlTreeNamed("button"), htmlTreeScopeBoundary);
        } else if (name == "a") {
            formattingEnd(name);
        } else if (name == "rb" || name == "rtc" || name == "rp" || name == "rt") {
            const bool all = name == "rb" || name == "rtc";
            currentNode([all](std::string_view n) {
                return htmlTreeOneOf(
                           n, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt"}) ||
                       (all && n == "rtc");
            });
            taintAt("rb");
            taintAt("rp");
            taintAt("rt");
            taintAt("rtc");
        } else if (htmlTreeTablePart(name)) {
            // A new cell, row or table body ends the ones open (which gumbo reads only inside a
            // table): closed from the top, and what lies above the first part it keeps marked.
            const auto ends = [&name](std::string_view part) {
                if (part == "td" || part == "th" || part == "caption") {
                    return true;
                }
                if (part == "colgroup") {
                    return name != "col";
                }
                if (part == "tr") {
                    return name != "td" && name != "th";
                }
                if (part == "tbody" || part == "thead" || part == "tfoot") {
                    return htmlTreeOneOf(name,
                                         {"tbody", "thead", "tfoot", "caption", "colgroup", "col"});
                }
                return false;
            };
            while (!open_.empty() && !guessing_ && htmlTreeTablePart(open_.back().name) &&
                   ends(open_.back().name)) {
                popTo(open_.size() - 1);
            }
            for (std::size_t i = open_.size(); i-- > 0;) {
                if (open_[i].name == "table" ||
                    (htmlTreeTablePart(open_[i].name) && !ends(open_[i].name))) {
                    taint(i + 1);
                    break;
                }
                if (i == 0) {
                    taint(0);
                }
            }
        } else if (name == "frameset") {
            taint(0);
        }
    }

    static bool paragraphScope(std::string_view name) {
        return htmlTreeScopeBoundary(name) || name == "button";
    }

    // Gumbo closes the current node when `target` accepts it.
    template <class Target>
    void currentNode(Target target) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            const bool sure = !open_[i].unsure();
            if (target(open_[i].name)) {
                if (i + 1 == open_.size()) {
                    popTo(i);
                } else {
                    taint(i);
                }
            }
            if (sure) {
                return;  // gumbo's current node is this one or above it
            }
        }
    }

    void taintAt(std::string_view name) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].name == name) {
                taint(i);
                return;
            }
        }
    }

    // A link's start or end tag: HTML's adoption rules close it and all above it when nothing
    // special stands above; otherwise they move elements about, which only the top is sure of.
    void formattingEnd(std::string_view name) {
        if (reopening_) {
            taint(reopenAt_);
            // The link gumbo opened again is now done with, unless a marker or scope boundary
            // stands above where it was opened: then its rules may not have reached it.
            if (std::none_of(
                    open_.begin() + static_cast<std::ptrdiff_t>(std::min(reopenAt_, open_.size())),
                    open_.end(),
                    [](const Open& element) { return htmlTreeScopeBoundary(element.name); })) {
                reopening_ = false;
                reopenAt_ = std::numeric_limits<std::size_t>::max();
            }
        }
        bool specialAbove = false;
        bool blockedMaybe = false;
        bool poppedUnsure = false;
        for (std::size_t i = open_.size(); i-- > 0;) {
            const Open& element = open_[i];
            if (element.name == name && !element.foreign) {
                const bool sure = !element.unsure() && !blockedMaybe;
                if (!poppedUnsure && (i + 1 == open_.size() || (sure && !specialAbove))) {
                    popTo(i, /*linkEnds=*/true);
                    if (sure) {
                        return;
                    }
                    poppedUnsure = true;
                    continue;
                }
                taint(i);
                if (sure) {
                    return;
                }
                continue;
            }
            specialAbove = specialAbove || htmlTreeSpecial(element.name);
            if (htmlTreeScopeBoundary(element.name)) {
                if (!element.unsure()) {
                    return;
                }
                blockedMaybe = true;
            }
        }
    }

    // Where gumbo would open again a link it closed: at the next tag or text.
    void noteReopening() {
        if (reopening_) {
            reopenAt_ = std::min(reopenAt_, open_.size());
        }
    }

    // A start tag that ends foreign content: gumbo closes every foreign element above the nearest
    // HTML one.
    void leaveForeign() {
        while (!open_.empty() && open_.back().foreign && !open_.back().unsure() &&
               !htmlTreeIntegrationPoint(open_.back().name)) {
            popTo(open_.size() - 1);
        }
        if (open_.empty() || !open_.back().unsure()) {
            return;
        }
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (!open_[i].unsure() &&
                (!open_[i].foreign || htmlTreeIntegrationPoint(open_[i].name))) {
                taint(i + 1);
                return;
            }
        }
        taint(0);
    }

    // An end tag in foreign content closes the nearest foreign element of its name; past the
    // foreign elements, HTML's rules read it.
    ForeignEnd endForeign(const std::string& name) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            const Open& element = open_[i];
            if (element.unsure()) {
                // Gumbo may read it either way: mark what the foreign reading may close, and let
                // HTML's rules only mark too.
                for (std::size_t j = i + 1; j-- > 0;) {
                    if (open_[j].name == name) {
                        taint(j);
                        break;
                    }
                }
                return ForeignEnd::maybe;
            }
            if (!element.foreign) {
                return ForeignEnd::html;
            }
            if (element.name == name) {
                popTo(i);
                return ForeignEnd::closed;
            }
        }
        return ForeignEnd::html;
    }

    std::vector<Open> open_;
    bool guessing_ = false;
    int foreign_ = 0;
    int select_ = 0;
    int frameset_ = 0;
    // A link closed by another element's end tag, which gumbo opens again at the next tag or text
    // (at `reopenAt_` or above): its adoption rules may then close what stands above it.
    bool reopening_ = false;
    std::size_t reopenAt_ = std::numeric_limits<std::size_t>::max();
};

// Where the raw text of a "script" element ends, by HTML's script data states (a "<!--" and a
// "<script" inside it make a "</script>" end nothing): the start of its end tag, or the end.
std::size_t htmlTreeScriptEnd(std::string_view html, std::size_t from) {
    enum class State {
        data,
        escaped,
        escapedDash,
        escapedDashDash,
        doubly,
        doublyDash,
        doublyDashDash
    };
    State state = State::data;
    const auto endsName = [&](std::size_t at) {
        return at >= html.size() || htmlTreeIsSpace(html[at]) || html[at] == '/' || html[at] == '>';
    };
    const auto namedScript = [&](std::size_t at) {
        return at + 6 <= html.size() && text::caseInsensitiveEquals(html.substr(at, 6), "script") &&
               endsName(at + 6);
    };
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        const bool doubly =
            state == State::doubly || state == State::doublyDash || state == State::doublyDashDash;
        if (c == '<') {
            if (html.substr(i + 1, 1) == "/") {
                if (!doubly && namedScript(i + 2)) {
                    return i;
                }
                if (doubly && namedScript(i + 2)) {
                    state = State::escaped;
                    i += 7;
                    continue;
                }
            } else if (state == State::data && html.substr(i + 1, 3) == "!--") {
                state = State::escapedDashDash;
                i += 3;
                continue;
            } else if (state != State::data && !doubly && namedScript(i + 1)) {
                state = State::doubly;
                i += 6;
                continue;
            }
            if (state != State::data) {
                state = doubly ? State::doubly : State::escaped;
            }
            continue;
        }
        switch (state) {
            case State::data:
                break;
            case State::escaped:
            case State::escapedDash:
                state = c == '-' ? (state == State::escaped ? State::escapedDash
                                                            : State::escapedDashDash)
                                 : State::escaped;
                break;
            case State::escapedDashDash:
                state = c == '-' ? State::escapedDashDash : c == '>' ? State::data : State::escaped;
                break;
            case State::doubly:
            case State::doublyDash:
                state = c == '-'
                            ? (state == State::doubly ? State::doublyDash : State::doublyDashDash)
                            : State::doubly;
                break;
            case State::doublyDashDash:
                state = c == '-' ? State::doublyDashDash : c == '>' ? State::data : State::doubly;
                break;
        }
    }
    return html.size();
}

// Where the raw text of `name` (style, title, textarea…) ends: the start of its end tag, or the
// end.
std::size_t htmlTreeRawEnd(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (text::caseInsensitiveEquals(html.substr(at + 2, name.size()), name) &&
            (after >= html.size() || htmlTreeIsSpace(html[after]) || html[after] == '/' ||
             html[after] == '>')) {
            return at;
        }
    }
    return html.size();
}

// Where a comment that starts at `lt` ("<!--") ends, just past it, as HTML reads it: at the first
// "-->" or "--!>", looked for together so that a page of many comments without the one form is
// not searched to its end at each.
std::size_t htmlTreeCommentEnd(std::string_view html, std::size_t lt) {
    const std::size_t body = lt + 4;
    if (html.substr(body, 1) == ">") {
        return body + 1;
    }
    if (html.substr(body, 2) == "->") {
        return body + 2;
    }
    for (std::size_t at = html.find("--", body); at != std::string_view::npos;
         at = html.find("--", at + 1)) {
        if (html.substr(at + 2, 1) == ">") {
            return at + 3;
        }
        if (html.substr(at + 2, 2) == "!>") {
            return at + 4;
        }
    }
    return html.size();
}

// Where raw text that gumbo may or may not read as such (in SVG or MathML, or where the scan is
// unsure what gumbo reads) would end, for the scan's guess. Per raw-text name, and for CDATA, the
// last search's start and the end it found (the end of the text when it found none) are kept:
// the first end after a point is the first after every later point up to it, so the many such
// tags of one page search each stretch of it once. For script data an answer kept can only be
// later than a fresh search's (a search that starts inside an escaped stretch ends no sooner),
// which suits a guess: guessing longer only keeps more open.
class HtmlTreeRawEnds {
  public:
    template <class Search>
    std::size_t find(std::string_view name, std::size_t from, Search search) {
        for (Last& last : searches_) {
            if (last.name == name) {
                if (from < last.from || from > last.end) {
                    last.from = from;
                    last.end = search(from);
                }
                return last.end;
            }
        }
        searches_.push_back(Last{std::string(name), from, search(from)});
        return searches_.back().end;
    }

  private:
    struct Last {
        std::string name;
        std::size_t from;
        std::size_t end;
    };
    std::vector<Last> searches_;  // a few: one per raw-text name, and CDATA
};

// The markup as gumbo is to read it: read tag by tag as gumbo's tokenizer does, with start tags
// dropped past kHtmlTreeMaxDepth open elements (and the end tags left without an element), the
// formatting elements but links read as "span", and attributes cut as HtmlTree says.
std::string htmlTreeBoundNesting(std::string_view html) {
    html = html.substr(0, std::min(html.size(), HtmlTree::maxBytes));
    std::string out;
    out.reserve(html.size());
    HtmlTreeOpenElements open;
    HtmlTreeRawEnds rawEnds;
    std::size_t skippedOpen = 0;
    // While guessing: where gumbo surely reads markup again.
    std::size_t guessUntil = 0;
    std::size_t i = 0;
    const auto copyText = [&](std::size_t from, std::size_t to) {
        if (to > from) {
            out.append(html.substr(from, to - from));
            open.text();
        }
    };
    while (i < html.size()) {
        const std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            copyText(i, html.size());
            break;
        }
        copyText(i, lt);
        // The tag where the guess ends (the end tag of the raw text) is markup again.
        if (guessUntil != 0 && lt >= guessUntil) {
            open.guess(false);
            guessUntil = 0;
        }
        const char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
        if (next == '!' || next == '?' ||
            (next == '/' && lt + 2 < html.size() && !htmlTreeIsAlpha(html[lt + 2]))) {
            // A comment, a document type, a CDATA section or a bogus comment: no tags inside.
            std::size_t end;
            if (html.substr(lt, 4) == "<!--") {
                end = htmlTreeCommentEnd(html, lt);
            } else {
                end = html.find('>', lt);
                end = end == std::string_view::npos ? html.size() : end + 1;
                if (html.substr(lt, 9) == "<![CDATA[" && !open.surelyHtml()) {
                    // In SVG or MathML it runs to "]]>": what lies between may be text.
                    const std::size_t cdataEnd =
                        rawEnds.find("<![CDATA[", lt + 9, [html](std::size_t from) {
                            return std::min(html.find("]]>", from), html.size());
                        });
                    open.guess(true);
                    guessUntil = std::max(guessUntil, std::min(cdataEnd + 3, html.size()));
                }
            }
            out.append(html.substr(lt, end - lt));
            i = end;
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= html.size() || !htmlTreeIsAlpha(html[nameStart])) {
            out.push_back('<');
            i = lt + 1;
            open.text();
            continue;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && !htmlTreeIsSpace(html[nameEnd]) && html[nameEnd] != '/' &&
               html[nameEnd] != '>') {
            ++nameEnd;
        }
        std::string name(html.substr(nameStart, nameEnd - nameStart));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        const HtmlTreeTag scanned = htmlTreeScanTag(
            html, nameEnd,
            name == "a" && !closing ? kHtmlTreeMaxLinkAttributes : kHtmlTreeMaxAttributes);
        if (!scanned.closed) {
            // A tag the text ends inside is no tag.
            out.append(html.substr(lt));
            break;
        }
        i = scanned.end;
        std::string rewritten;
        std::string_view tag = html.substr(lt, scanned.end - lt);
        if (scanned.cut != std::string_view::npos) {
            rewritten = html.substr(lt, scanned.cut - lt);
            if (scanned.hrefStart != std::string_view::npos) {
                // What a link is read for stays, wherever it stood.
                rewritten += ' ';
                rewritten += html.substr(scanned.hrefStart, scanned.hrefEnd - scanned.hrefStart);
            }
            rewritten += scanned.selfClosing ? "/>" : ">";
            tag = rewritten;
        }
        if (std::find(kHtmlTreeFormatting.begin(), kHtmlTreeFormatting.end(), name) !=
            kHtmlTreeFormatting.end()) {
            rewritten =
                std::string(closing ? "</span" : "<span") + std::string(tag.substr(nameEnd - lt));
            tag = rewritten;
            name = "span";
        }
        if (closing) {
            if (skippedOpen > 0 && !open.has(name)) {
                --skippedOpen;  // the end of a start tag dropped
                continue;
            }
            open.end(name);
            out.append(tag);
            continue;
        }
        if (!htmlTreeVoid(name) && open.size() >= kHtmlTreeMaxDepth) {
            ++skippedOpen;
            continue;
        }
        const bool html5 = open.surelyHtml();
        open.start(name, scanned.selfClosing);
        out.append(tag);
        // Raw text, which gumbo reads only where it reads HTML; where that is unsure, what lies
        // up to where it would end is guessed at.
        if (!htmlTreeRawText(name)) {
            continue;
        }
        const auto rawEndFrom = [&](std::size_t from) {
            return name == "script"      ? htmlTreeScriptEnd(html, from)
                   : name == "plaintext" ? html.size()
                                         : htmlTreeRawEnd(html, from, name);
        };
        if (html5) {
            const std::size_t rawEnd = rawEndFrom(i);
            out.append(html.substr(i, rawEnd - i));
            i = rawEnd;
        } else if (const std::size_t rawEnd = rawEnds.find(name, i, rawEndFrom);
                   guessUntil == 0 || guessUntil < rawEnd) {
            open.guess(true);
            guessUntil = std::max(guessUntil, rawEnd);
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

// Gumbo's memory for one tree: small blocks cut from large chunks and kept for reuse by size,
// larger ones from the C allocator; all of it given back at once when the tree goes, without
// walking the tree. Gumbo makes and drops many small blocks of many sizes (nodes, attributes, their
// texts); the C allocator's bins, asked for them one by one, spend more time the more it holds.
class HtmlTree::Memory {
  public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() {
        for (void* block : large_) {
            std::free(block);
        }
    }

    GumboOptions options() {
        // Gumbo's defaults, spelled out: its table of them is data, which the parser's loading
        // at first use cannot stand for.
        GumboOptions options{};
        options.tab_stop = 8;
        options.stop_on_first_error = false;
        options.fragment_context = GUMBO_TAG_LAST;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
        options.allocator = [](void* self, std::size_t size) {
            return static_cast<Memory*>(self)->take(size);
        };
        options.deallocator = [](void* self, void* block) {
            static_cast<Memory*>(self)->give(block);
        };
        options.userdata = this;
        // Nothing reads the parse errors, and hostile markup makes one every few bytes.
        options.max_errors = 0;
        return options;
    }

  private:
    static constexpr std::size_t kHeader = 16;  // the block's size, keeping blocks 16-aligned
    static constexpr std::size_t kLargestSmall = 1024;
    static constexpr std::size_t kChunk = 256u << 10;

    void* take(std::size_t size) {
        const std::size_t rounded = (std::max<std::size_t>(size, 1) + 15) & ~std::size_t{15};
        char* block = nullptr;
        if (rounded > kLargestSmall) {
            block = static_cast<char*>(std::malloc(rounded + kHeader));
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            large_.insert(block);
        } else if (void*& reused = free_[rounded / 16 - 1]; reused != nullptr) {
            block = static_cast<char*>(reused) - kHeader;
            reused = *static_cast<void**>(reused);
        } else {
            if (left_ < rounded + kHeader) {
                chunks_.push_back(std::unique_ptr<char[]>(new char[kChunk]));
                next_ = chunks_.back().get();
                left_ = kChunk;
            }
            block = next_;
            next_ += rounded + kHeader;
            left_ -= rounded + kHeader;
        }
        *reinterpret_cast<std::size_t*>(block) = rounded;
        return block + kHeader;
    }

    void give(void* pointer) {
        if (pointer == nullptr) {
            return;
        }
        char* block = static_cast<char*>(pointer) - kHeader;
        const std::size_t rounded = *reinterpret_cast<std::size_t*>(block);
        if (rounded > kLargestSmall) {
            large_.erase(block);
            std::free(block);
            return;
        }
        void*& reused = free_[rounded / 16 - 1];
        *static_cast<void**>(pointer) = reused;
        reused = pointer;
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::array<void*, kLargestSmall / 16> free_{};
    std::unordered_set<void*> large_;
};

HtmlTree::HtmlTree(std::string_view html)
    : source_(htmlTreeBoundNesting(html)), memory_(std::make_unique<Memory>()), output_([this] {
          // The parser loads at the first page read.
          if (const char* failure = tovin_lazy_gumbo_load()) {
              throw Error(std::string("couldn’t read the page: ") + failure);
          }
          const GumboOptions options = memory_->options();
          return gumbo_parse_with_options(&options, source_.data(), source_.size());
      }()) {}

// The tree's memory goes with `memory_`.
HtmlTree::~HtmlTree() = default;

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
