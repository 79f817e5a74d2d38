#include "TovinUI/Markdown/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

// CommonMark allows implementations to bound nested parentheses in a link destination; without a
// bound, text such as "[a](" repeated would be scanned to its end at every bracket.
constexpr int kMaxDestinationParens = 32;

enum Mark : std::uint8_t { kEmphasis = 1, kStrong = 2, kStrike = 4 };

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isUnicodeWhitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isUnicodePunctuation(char32_t c) {
    return c < 0x80 ? isAsciiPunctuation(static_cast<char>(c)) : text::isPunctuationOrSymbol(c);
}

// The backslash escapes resolved (a backslash before ASCII punctuation is dropped).
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

class InlineParser {
  public:
    explicit InlineParser(std::string_view text) : text_(text) {}

    InlineText run() {
        std::size_t pos = 0;
        while (pos < text_.size()) {
            const std::size_t plainEnd = text_.find_first_of("\\`<*_~[]", pos);
            if (plainEnd != pos) {
                const std::size_t end =
                    plainEnd == std::string_view::npos ? text_.size() : plainEnd;
                appendPlain(pos, end - pos);
                pos = end;
                continue;
            }
            switch (text_[pos]) {
                case '\\':
                    pos = backslash(pos);
                    break;
                case '`':
                    pos = codeSpan(pos);
                    break;
                case '<':
                    pos = autolink(pos);
                    break;
                case '[':
                    openBracket(pos);
                    ++pos;
                    break;
                case ']':
                    pos = closeBracket(pos);
                    break;
                default:
                    pos = delimiterRun(pos);
                    break;
            }
        }
        processEmphasis(-1);
        return runs();
    }

  private:
    // Every piece of output is a stretch of the input (escapes and marks are left out by
    // splitting), so a node only points into it.
    struct Node {
        std::size_t start = 0;
        std::size_t length = 0;
        bool code = false;
    };

    struct Delimiter {
        std::size_t node = 0;
        char character = 0;
        int length = 0;     // of the whole run as written
        int remaining = 0;  // characters not yet used by a match
        bool canOpen = false;
        bool canClose = false;
        int previous = -1;
        int next = -1;
    };

    struct Bracket {
        std::size_t node = 0;
        int delimiterBottom = -1;  // the last delimiter when the bracket was met
        std::uint64_t sequence = 0;
    };

    // A mark over the nodes strictly between two nodes.
    struct Span {
        std::size_t from = 0;  // first node covered
        std::size_t to = 0;    // one past the last
        std::uint8_t mark = 0;
        int link = -1;
    };

    // ---- Nodes

    void appendPlain(std::size_t start, std::size_t length) {
        if (nodes_.empty() || nodes_.back().code || lastNodeClosed_ ||
            nodes_.back().start + nodes_.back().length != start) {
            nodes_.push_back(Node{start, 0, false});
            lastNodeClosed_ = false;
        }
        nodes_.back().length += length;
    }

    // `closed`: plain text after it starts a node of its own (delimiters, brackets, links).
    std::size_t appendNode(std::size_t start, std::size_t length, bool code, bool closed) {
        nodes_.push_back(Node{start, length, code});
        lastNodeClosed_ = closed;
        return nodes_.size() - 1;
    }

    // ---- Escapes, code spans and autolinks

    std::size_t backslash(std::size_t pos) {
        if (pos + 1 < text_.size() && isAsciiPunctuation(text_[pos + 1])) {
            appendPlain(pos + 1, 1);
            return pos + 2;
        }
        appendPlain(pos, 1);
        return pos + 1;
    }

    std::size_t backtickRunLength(std::size_t pos) const {
        std::size_t end = pos;
        while (end < text_.size() && text_[end] == '`') {
            ++end;
        }
        return end - pos;
    }

    // The start of the first run of exactly `length` backticks at or after `from`, if any. The
    // runs are listed once, on first need, so that many unclosed openers cost no rescans.
    std::optional<std::size_t> backtickCloser(std::size_t from, std::size_t length) {
        if (!backtickRunsListed_) {
            backtickRunsListed_ = true;
            for (std::size_t pos = 0; pos < text_.size();) {
                if (text_[pos] != '`') {
                    ++pos;
                    continue;
                }
                const std::size_t runLength = backtickRunLength(pos);
                backtickRuns_[runLength].push_back(pos);
                pos += runLength;
            }
        }
        const auto runs = backtickRuns_.find(length);
        if (runs == backtickRuns_.end()) {
            return std::nullopt;
        }
        const auto at = std::lower_bound(runs->second.begin(), runs->second.end(), from);
        if (at == runs->second.end()) {
            return std::nullopt;
        }
        return *at;
    }

    std::size_t codeSpan(std::size_t pos) {
        const std::size_t length = backtickRunLength(pos);
        const std::optional<std::size_t> closer = backtickCloser(pos + length, length);
        if (!closer) {
            appendPlain(pos, length);
            return pos + length;
        }
        std::size_t start = pos + length;
        std::size_t size = *closer - start;
        const std::string_view content = text_.substr(start, size);
        const auto isSpace = [](char c) { return c == ' ' || c == '\n'; };
        if (size >= 2 && isSpace(content.front()) && isSpace(content.back()) &&
            !std::all_of(content.begin(), content.end(), isSpace)) {
            ++start;
            size -= 2;
        }
        appendNode(start, size, true, false);
        return *closer + length;
    }

    std::size_t autolink(std::size_t pos) {
        std::size_t i = pos + 1;
        const auto isSchemeStart = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        };
        const auto isSchemeRest = [&](char c) {
            return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
        };
        if (i < text_.size() && isSchemeStart(text_[i])) {
            std::size_t end = i + 1;
            while (end < text_.size() && end - i < 32 && isSchemeRest(text_[end])) {
                ++end;
            }
            if (end - i >= 2 && end < text_.size() && text_[end] == ':') {
                std::size_t close = end + 1;
                while (close < text_.size()) {
                    const auto c = static_cast<unsigned char>(text_[close]);
                    if (c == '>' || c == '<' || c <= 0x20 || c == 0x7f) {
                        break;
                    }
                    ++close;
                }
                if (close < text_.size() && text_[close] == '>') {
                    const std::size_t node = appendNode(i, close - i, false, true);
                    spans_.push_back(
                        Span{node, node + 1, 0, addLink(std::string(text_.substr(i, close - i)))});
                    return close + 1;
                }
            }
        }
        appendPlain(pos, 1);
        return pos + 1;
    }

    int addLink(std::string destination) {
        links_.push_back(std::move(destination));
        return static_cast<int>(links_.size()) - 1;
    }

    // ---- Emphasis and strike-through delimiters

    // The code point before / at a byte position; a line's edge counts as white space.
    char32_t codePointBefore(std::size_t pos) const {
        if (pos == 0) {
            return U'\n';
        }
        std::size_t start = pos - 1;
        while (start > 0 && pos - start < 4 &&
               (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) {
            --start;
        }
        return text::decodeUtf8(text_, start).codePoint;
    }

    char32_t codePointAt(std::size_t pos) const {
        return pos < text_.size() ? text::decodeUtf8(text_, pos).codePoint : U'\n';
    }

    std::size_t delimiterRun(std::size_t pos) {
        const char character = text_[pos];
        std::size_t end = pos;
        while (end < text_.size() && text_[end] == character) {
            ++end;
        }
        const int length = static_cast<int>(end - pos);
        if (character == '~' && length > 2) {
            appendPlain(pos, end - pos);
            return end;
        }
        const char32_t before = codePointBefore(pos);
        const char32_t after = codePointAt(end);
        const bool beforeSpace = isUnicodeWhitespace(before);
        const bool afterSpace = isUnicodeWhitespace(after);
        const bool beforePunct = isUnicodePunctuation(before);
        const bool afterPunct = isUnicodePunctuation(after);
        const bool leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
        const bool rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct);

        Delimiter delimiter;
        delimiter.character = character;
        delimiter.length = length;
        delimiter.remaining = length;
        if (character == '_') {
            delimiter.canOpen = leftFlanking && (!rightFlanking || beforePunct);
            delimiter.canClose = rightFlanking && (!leftFlanking || afterPunct);
        } else {
            delimiter.canOpen = leftFlanking;
            delimiter.canClose = rightFlanking;
        }
        delimiter.node = appendNode(pos, end - pos, false, true);
        pushDelimiter(delimiter);
        return end;
    }

    void pushDelimiter(Delimiter delimiter) {
        delimiter.previous = lastDelimiter_;
        delimiters_.push_back(delimiter);
        const int index = static_cast<int>(delimiters_.size()) - 1;
        if (lastDelimiter_ >= 0) {
            delimiters_[static_cast<std::size_t>(lastDelimiter_)].next = index;
        }
        lastDelimiter_ = index;
    }

    void removeDelimiter(int index) {
        Delimiter& delimiter = delimiters_[static_cast<std::size_t>(index)];
        if (delimiter.previous >= 0) {
            delimiters_[static_cast<std::size_t>(delimiter.previous)].next = delimiter.next;
        }
        if (delimiter.next >= 0) {
            delimiters_[static_cast<std::size_t>(delimiter.next)].previous = delimiter.previous;
        } else {
            lastDelimiter_ = delimiter.previous;
        }
    }

    int firstAfter(int bottom) const {
        if (bottom >= 0) {
            return delimiters_[static_cast<std::size_t>(bottom)].next;
        }
        // The first delimiter still in the list: walk back from the last one. Only the final
        // pass starts from the very bottom, so this runs once.
        int first = lastDelimiter_;
        while (first >= 0 && delimiters_[static_cast<std::size_t>(first)].previous >= 0) {
            first = delimiters_[static_cast<std::size_t>(first)].previous;
        }
        return first;
    }

    // CommonMark's "process emphasis" over the delimiters above `bottom` (-1: all of them),
    // with GitHub's strike-through: "~" runs of equal length pair up. Every delimiter above
    // `bottom` is gone from the list afterwards.
    void processEmphasis(int bottom) {
        // Where the search for an opener stopped without success, per kind of closer: the
        // character, its run length modulo 3 and whether it can open.
        std::array<int, 3 * 3 * 2> openersBottom;
        openersBottom.fill(bottom);
        const auto kindOf = [](const Delimiter& closer) {
            const int character = closer.character == '*' ? 0 : closer.character == '_' ? 1 : 2;
            return (character * 3 + closer.length % 3) * 2 + (closer.canOpen ? 1 : 0);
        };

        int closerIndex = firstAfter(bottom);
        while (closerIndex >= 0) {
            Delimiter& closer = delimiters_[static_cast<std::size_t>(closerIndex)];
            if (!closer.canClose) {
                closerIndex = closer.next;
                continue;
            }
            const int kind = kindOf(closer);
            int openerIndex = closer.previous;
            bool found = false;
            while (openerIndex >= 0 && openerIndex != bottom &&
                   openerIndex != openersBottom[kind]) {
                const Delimiter& opener = delimiters_[static_cast<std::size_t>(openerIndex)];
                if (opener.character == closer.character && opener.canOpen) {
                    if (closer.character == '~') {
                        found = opener.remaining == closer.remaining;
                    } else {
                        const bool ruleOfThree =
                            (opener.canClose || closer.canOpen) &&
                            (opener.length + closer.length) % 3 == 0 &&
                            !(opener.length % 3 == 0 && closer.length % 3 == 0);
                        found = !ruleOfThree;
                    }
                    if (found) {
                        break;
                    }
                }
                openerIndex = opener.previous;
            }
            if (!found) {
                openersBottom[kind] = closer.previous;
                const int next = closer.next;
                if (!closer.canOpen) {
                    removeDelimiter(closerIndex);
                }
                closerIndex = next;
                continue;
            }
            Delimiter& opener = delimiters_[static_cast<std::size_t>(openerIndex)];
            int used = 0;
            std::uint8_t mark = 0;
            if (closer.character == '~') {
                used = closer.remaining;
                mark = kStrike;
            } else {
                used = closer.remaining >= 2 && opener.remaining >= 2 ? 2 : 1;
                mark = used == 2 ? kStrong : kEmphasis;
            }
            opener.remaining -= used;
            closer.remaining -= used;
            // The opener's marks go from its end, the closer's from its start.
            nodes_[opener.node].length -= static_cast<std::size_t>(used);
            nodes_[closer.node].start += static_cast<std::size_t>(used);
            nodes_[closer.node].length -= static_cast<std::size_t>(used);
            spans_.push_back(Span{opener.node + 1, closer.node, mark, -1});
            // Delimiters between the pair can no longer match anything.
            for (int between = opener.next; between >= 0 && between != closerIndex;) {
                const int next = delimiters_[static_cast<std::size_t>(between)].next;
                removeDelimiter(between);
                between = next;
            }
            if (opener.remaining == 0) {
                removeDelimiter(openerIndex);
            }
            if (closer.remaining == 0) {
                const int next = closer.next;
                removeDelimiter(closerIndex);
                closerIndex = next;
            }
        }
        // Whatever is left above the bottom stays literal text.
        while (lastDelimiter_ >= 0 && lastDelimiter_ != bottom) {
            removeDelimiter(lastDelimiter_);
        }
    }

    // ---- Links

    void openBracket(std::size_t pos) {
        Bracket bracket;
        bracket.node = appendNode(pos, 1, false, true);
        bracket.delimiterBottom = lastDelimiter_;
        bracket.sequence = nextBracketSequence_++;
        brackets_.push_back(bracket);
    }

    std::size_t closeBracket(std::size_t pos) {
        if (brackets_.empty()) {
            appendPlain(pos, 1);
            return pos + 1;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        // No link inside a link: every bracket met before a made link stays text.
        if (opener.sequence < inactiveBelow_) {
            appendPlain(pos, 1);
            return pos + 1;
        }
        const auto link = inlineLink(pos + 1);
        if (!link) {
            appendPlain(pos, 1);
            return pos + 1;
        }
        processEmphasis(opener.delimiterBottom);
        nodes_[opener.node].length = 0;
        spans_.push_back(Span{opener.node + 1, nodes_.size(), 0, addLink(link->destination)});
        // Text after the link starts a node of its own, outside the link's span.
        lastNodeClosed_ = true;
        inactiveBelow_ = nextBracketSequence_;
        return link->end;
    }

    struct ParsedLink {
        std::string destination;
        std::size_t end = 0;  // just after the closing parenthesis
    };

    // Spaces and tabs with at most one line ending among them.
    std::size_t skipLinkSpace(std::size_t pos) const {
        bool lineEnding = false;
        while (pos < text_.size()) {
            const char c = text_[pos];
            if (c == ' ' || c == '\t') {
                ++pos;
            } else if ((c == '\n' || c == '\r') && !lineEnding) {
                lineEnding = true;
                pos += (c == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n') ? 2 : 1;
            } else {
                break;
            }
        }
        return pos;
    }

    std::optional<ParsedLink> inlineLink(std::size_t pos) {
        if (pos >= text_.size() || text_[pos] != '(') {
            return std::nullopt;
        }
        std::size_t i = skipLinkSpace(pos + 1);
        std::string destination;
        if (i < text_.size() && text_[i] == '<') {
            std::size_t j = i + 1;
            while (j < text_.size() && text_[j] != '>') {
                if (text_[j] == '\n' || text_[j] == '\r' || text_[j] == '<') {
                    return std::nullopt;
                }
                j += (text_[j] == '\\' && j + 1 < text_.size()) ? 2 : 1;
            }
            if (j >= text_.size()) {
                return std::nullopt;
            }
            destination = unescaped(text_.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            std::size_t j = i;
            int depth = 0;
            while (j < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[j]);
                if (c == '\\' && j + 1 < text_.size() && isAsciiPunctuation(text_[j + 1])) {
                    j += 2;
                } else if (c == '(') {
                    if (++depth > kMaxDestinationParens) {
                        return std::nullopt;
                    }
                    ++j;
                } else if (c == ')') {
                    if (depth == 0) {
                        break;
                    }
                    --depth;
                    ++j;
                } else if (c <= 0x20 || c == 0x7f) {
                    break;
                } else {
                    ++j;
                }
            }
            if (depth != 0) {
                return std::nullopt;
            }
            destination = unescaped(text_.substr(i, j - i));
            i = j;
        }
        const std::size_t afterDestination = i;
        i = skipLinkSpace(i);
        if (i > afterDestination && i < text_.size() &&
            (text_[i] == '"' || text_[i] == '\'' || text_[i] == '(')) {
            const auto titleEnd = linkTitleEnd(i);
            if (!titleEnd) {
                return std::nullopt;
            }
            i = skipLinkSpace(*titleEnd);
        }
        if (i >= text_.size() || text_[i] != ')') {
            return std::nullopt;
        }
        return ParsedLink{std::move(destination), i + 1};
    }

    // Just after the title that opens at `pos`, if it closes.
    std::optional<std::size_t> linkTitleEnd(std::size_t pos) {
        const char open = text_[pos];
        const char close = open == '(' ? ')' : open;
        const std::size_t kind = open == '"' ? 0 : open == '\'' ? 1 : 2;
        // A scan that once ran to the end without its closer fails from any later start too.
        if (pos + 1 >= titleScanFailedFrom_[kind]) {
            return std::nullopt;
        }
        std::size_t j = pos + 1;
        while (j < text_.size()) {
            const char c = text_[j];
            if (c == '\\' && j + 1 < text_.size() && isAsciiPunctuation(text_[j + 1])) {
                j += 2;
            } else if (c == close) {
                return j + 1;
            } else if (open == '(' && c == '(') {
                return std::nullopt;
            } else {
                ++j;
            }
        }
        titleScanFailedFrom_[kind] = std::min(titleScanFailedFrom_[kind], pos + 1);
        return std::nullopt;
    }

    // ---- Runs

    InlineText runs() const {
        // Each node's marks from the spans over it: counts that rise at a span's start and fall
        // at its end, so nested and repeated marks cost one pass.
        const std::size_t count = nodes_.size();
        std::vector<std::array<int, 3>> rises(count + 1, {0, 0, 0});
        // Link spans never overlap except for an autolink inside a link's text, which is made
        // first and keeps its own destination.
        std::vector<int> nodeLink(count, -1);
        for (const Span& span : spans_) {
            if (span.from >= span.to) {
                continue;
            }
            if (span.link >= 0) {
                for (std::size_t i = span.from; i < span.to; ++i) {
                    if (nodeLink[i] < 0) {
                        nodeLink[i] = span.link;
                    }
                }
                continue;
            }
            const std::size_t bit = span.mark == kEmphasis ? 0 : span.mark == kStrong ? 1 : 2;
            ++rises[span.from][bit];
            --rises[span.to][bit];
        }
        InlineText runs;
        std::array<int, 3> depth{0, 0, 0};
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t bit = 0; bit < 3; ++bit) {
                depth[bit] += rises[i][bit];
            }
            const int link = nodeLink[i];
            const Node& node = nodes_[i];
            if (node.length == 0) {
                continue;
            }
            const std::string_view text = text_.substr(node.start, node.length);
            InlineRun run;
            run.emphasis = depth[0] > 0;
            run.strong = depth[1] > 0;
            run.strike = depth[2] > 0;
            run.code = node.code;
            if (link >= 0) {
                run.link = links_[static_cast<std::size_t>(link)];
            }
            if (!runs.empty()) {
                InlineRun& last = runs.back();
                if (last.emphasis == run.emphasis && last.strong == run.strong &&
                    last.strike == run.strike && last.code == run.code && last.link == run.link) {
                    last.text += text;
                    continue;
                }
            }
            run.text = text;
            runs.push_back(std::move(run));
        }
        return runs;
    }

    std::string_view text_;
    std::vector<Node> nodes_;
    bool lastNodeClosed_ = false;
    std::vector<Delimiter> delimiters_;
    int lastDelimiter_ = -1;
    std::vector<Bracket> brackets_;
    std::uint64_t nextBracketSequence_ = 0;
    std::uint64_t inactiveBelow_ = 0;
    std::vector<Span> spans_;
    std::vector<std::string> links_;
    bool backtickRunsListed_ = false;
    std::map<std::size_t, std::vector<std::size_t>> backtickRuns_;
    std::array<std::size_t, 3> titleScanFailedFrom_{std::string_view::npos, std::string_view::npos,
                                                    std::string_view::npos};
};

}  // namespace

namespace InlineMarkdown {

InlineText parse(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (!text::isValidUtf8(text)) {
        return {InlineRun{std::string(text)}};
    }
    return InlineParser(text).run();
}

std::string plainText(const InlineText& runs) {
    std::string text;
    for (const InlineRun& run : runs) {
        text += run.text;
    }
    return text;
}

bool hasLinks(const InlineText& runs) {
    return std::any_of(runs.begin(), runs.end(),
                       [](const InlineRun& run) { return run.link.has_value(); });
}

}  // namespace InlineMarkdown

}  // namespace tovin
