#include "TovinComputer/Office/MarkdownHTML.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "TovinComputer/Office/FlatODF.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::MarkdownHTML {
namespace {

// ---- Lines -------------------------------------------------------------------------------------
// Each line is read once from its start, so a line of any length costs time in proportion to it.

// The offset just past the run of white space (line breaks included) at `at`.
std::size_t markdownSkipSpace(std::string_view line, std::size_t at) {
    while (at < line.size()) {
        const text::DecodedChar decoded = text::decodeUtf8(line, at);
        if (!decoded.valid || !text::isWhitespaceOrNewline(decoded.codePoint)) {
            break;
        }
        at += decoded.length;
    }
    return at;
}

// The text of a line after its marker and the white space that must follow it: at least one
// character and no line break in it (a carriage return keeps a line from being a heading or an
// item), else nothing.
std::optional<std::string_view> markdownRest(std::string_view line, std::size_t markerEnd) {
    const std::size_t start = markdownSkipSpace(line, markerEnd);
    if (start == markerEnd || start == line.size()) {
        return std::nullopt;
    }
    for (std::size_t at = start; at < line.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(line, at);
        if (decoded.valid && text::isLineBreak(decoded.codePoint)) {
            return std::nullopt;
        }
        at += decoded.length;
    }
    return line.substr(start);
}

struct MarkdownHeading {
    std::size_t level = 0;
    std::string_view text;
};

// "#" to "######", white space, text.
std::optional<MarkdownHeading> markdownHeading(std::string_view line) {
    const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
    if (hashes < 1 || hashes > 6) {
        return std::nullopt;
    }
    if (auto rest = markdownRest(line, hashes)) {
        return MarkdownHeading{hashes, *rest};
    }
    return std::nullopt;
}

// "-", "*", "+" or a number with a point ("2."), white space, text.
std::optional<std::string_view> markdownListItem(std::string_view line) {
    if (line.empty()) {
        return std::nullopt;
    }
    std::size_t markerEnd = 0;
    if (line.front() == '-' || line.front() == '*' || line.front() == '+') {
        markerEnd = 1;
    } else {
        while (markerEnd < line.size()) {
            const text::DecodedChar decoded = text::decodeUtf8(line, markerEnd);
            if (!decoded.valid || !text::isDecimalDigit(decoded.codePoint)) {
                break;
            }
            markerEnd += decoded.length;
        }
        if (markerEnd == 0 || markerEnd >= line.size() || line[markerEnd] != '.') {
            return std::nullopt;
        }
        ++markerEnd;
    }
    return markdownRest(line, markerEnd);
}

// A table's separator cell: "--", "---", ":--", "--:", ":--:"…
bool markdownSeparatorCell(std::string_view cell) {
    if (cell.starts_with(':')) {
        cell.remove_prefix(1);
    }
    if (cell.ends_with(':')) {
        cell.remove_suffix(1);
    }
    return cell.size() >= 2 && cell.find_first_not_of('-') == std::string_view::npos;
}

// ---- Bold and italic ---------------------------------------------------------------------------

enum class MarkdownMark : char { none, italicOpen, italicClose, boldOpen, boldClose };

// Pairs single stars in [from, to) into italic spans, skipping bold spans (already marked), which
// an italic span holds whole or not at all. A star pairs with the first later one that leaves at
// least one character between them; one that finds none stays a star.
void markdownMarkItalics(std::string_view text, std::vector<MarkdownMark>& marks, std::size_t from,
                         std::size_t to) {
    std::optional<std::size_t> open;
    for (std::size_t i = from; i < to; ++i) {
        if (marks[i] == MarkdownMark::boldOpen) {
            while (marks[i] != MarkdownMark::boldClose) {
                ++i;
            }
            ++i;  // the second star of the closing pair
            continue;
        }
        if (text[i] != '*') {
            continue;
        }
        if (!open) {
            open = i;
        } else if (i >= *open + 2) {
            marks[*open] = MarkdownMark::italicOpen;
            marks[i] = MarkdownMark::italicClose;
            open.reset();
        }
    }
}

}  // namespace

std::string inlineText(std::string_view text) {
    const std::string escaped = FlatODF::escape(text);
    const std::size_t size = escaped.size();
    std::vector<MarkdownMark> marks(size, MarkdownMark::none);
    // Bold first: "**", at least one character, the next "**". Each search goes on from where the
    // last one ended, and once one finds no end no later one can: one pass in all.
    std::vector<std::pair<std::size_t, std::size_t>> bolds;
    for (std::size_t i = 0; i + 1 < size;) {
        if (escaped[i] != '*' || escaped[i + 1] != '*') {
            ++i;
            continue;
        }
        const std::size_t close = i + 3 < size ? escaped.find("**", i + 3) : std::string::npos;
        if (close == std::string::npos) {
            break;
        }
        marks[i] = MarkdownMark::boldOpen;
        marks[close] = MarkdownMark::boldClose;
        bolds.emplace_back(i + 2, close);
        i = close + 2;
    }
    for (const auto& [from, to] : bolds) {
        markdownMarkItalics(escaped, marks, from, to);
    }
    markdownMarkItalics(escaped, marks, 0, size);

    std::string out;
    out.reserve(size + 16);
    for (std::size_t i = 0; i < size; ++i) {
        switch (marks[i]) {
            case MarkdownMark::none:
                out += escaped[i];
                break;
            case MarkdownMark::italicOpen:
                out += "<i>";
                break;
            case MarkdownMark::italicClose:
                out += "</i>";
                break;
            case MarkdownMark::boldOpen:
                out += "<b>";
                ++i;
                break;
            case MarkdownMark::boldClose:
                out += "</b>";
                ++i;
                break;
        }
    }
    return out;
}

namespace {

std::string trimBars(const std::string& line) {
    const std::size_t first = line.find_first_not_of('|');
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = line.find_last_not_of('|');
    return line.substr(first, last - first + 1);
}

// The walk over the lines: the blocks so far, whether a bullet list is open, the pending table.
class PageWalk {
  public:
    void line(const std::string& raw) {
        const std::string line = text::trimWhitespace(raw);
        if (!line.empty() && line.front() == '|') {
            tableLine(line);
        } else if (auto heading = markdownHeading(line)) {
            flush();
            const std::string level = std::to_string(heading->level);
            blocks_.push_back("<h" + level + ">" + inlineText(heading->text) + "</h" + level + ">");
        } else if (auto item = markdownListItem(line)) {
            if (!table_.empty()) {
                flush();
            }
            if (!listOpen_) {
                blocks_.push_back("<ul>");
                listOpen_ = true;
            }
            blocks_.push_back("<li>" + inlineText(*item) + "</li>");
        } else if (!line.empty()) {
            flush();
            blocks_.push_back("<p>" + inlineText(line) + "</p>");
        } else {
            flush();
        }
    }

    std::string page() {
        flush();
        std::string out = "<html><head><meta charset=\"utf-8\"></head><body>";
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (i > 0) {
                out += '\n';
            }
            out += blocks_[i];
        }
        out += "</body></html>";
        return out;
    }

  private:
    void tableLine(const std::string& line) {
        closeList();
        std::vector<std::string> cells;
        bool separator = true;
        for (const auto& piece : text::split(trimBars(line), "|")) {
            cells.push_back(text::trimWhitespace(piece));
            separator = separator && markdownSeparatorCell(cells.back());
        }
        if (!separator) {
            table_.push_back(std::move(cells));
        }
    }

    void closeList() {
        if (listOpen_) {
            blocks_.push_back("</ul>");
            listOpen_ = false;
        }
    }

    void flush() {
        closeList();
        if (table_.empty()) {
            return;
        }
        std::string block = "<table border=\"1\" cellpadding=\"4\">";
        for (std::size_t r = 0; r < table_.size(); ++r) {
            const char* tag = r == 0 ? "th" : "td";
            block += "<tr>";
            for (const auto& cell : table_[r]) {
                block += cellTag(tag, cell);
            }
            block += "</tr>";
        }
        block += "</table>";
        blocks_.push_back(std::move(block));
        table_.clear();
    }

    static std::string cellTag(const char* tag, const std::string& cell) {
        return std::string("<") + tag + ">" + inlineText(cell) + "</" + tag + ">";
    }

    std::vector<std::string> blocks_;
    bool listOpen_ = false;
    std::vector<std::vector<std::string>> table_;
};

}  // namespace

std::string html(std::string_view markdown) {
    PageWalk walk;
    for (const auto& line : text::split(markdown, "\n")) {
        walk.line(line);
    }
    return walk.page();
}

}  // namespace tovin::MarkdownHTML
