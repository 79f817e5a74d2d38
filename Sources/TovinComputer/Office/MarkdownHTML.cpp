#include "TovinComputer/Office/MarkdownHTML.h"

#include <optional>
#include <vector>

#include "TovinComputer/Office/FlatODF.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::MarkdownHTML {
namespace {

const text::Regex& boldPattern() {
    static const text::Regex pattern(R"(\*\*(.+?)\*\*)");
    return pattern;
}
const text::Regex& italicPattern() {
    static const text::Regex pattern(R"(\*(.+?)\*)");
    return pattern;
}
const text::Regex& separatorCellPattern() {
    static const text::Regex pattern(R"(:?-{2,}:?)");
    return pattern;
}
const text::Regex& headingPattern() {
    static const text::Regex pattern(R"((#{1,6})\s+(.+))");
    return pattern;
}
const text::Regex& listItemPattern() {
    static const text::Regex pattern(R"(([-*+]|\d+\.)\s+(.+))");
    return pattern;
}

// The match of `pattern` when it covers all of `line`.
std::optional<text::RegexMatch> wholeLine(const text::Regex& pattern, const std::string& line) {
    auto match = pattern.firstMatch(line);
    if (match && match->begin() == 0 && match->end() == line.size()) {
        return match;
    }
    return std::nullopt;
}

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
        } else if (auto heading = wholeLine(headingPattern(), line)) {
            flush();
            const std::string level = std::to_string(heading->group(1)->text.size());
            blocks_.push_back("<h" + level + ">" + inlineText(heading->group(2)->text) + "</h" +
                              level + ">");
        } else if (auto item = wholeLine(listItemPattern(), line)) {
            if (!table_.empty()) {
                flush();
            }
            if (!listOpen_) {
                blocks_.push_back("<ul>");
                listOpen_ = true;
            }
            blocks_.push_back("<li>" + inlineText(item->group(2)->text) + "</li>");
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
            separator = separator && separatorCellPattern().fullMatch(cells.back());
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

std::string inlineText(std::string_view text) {
    const std::string escaped = FlatODF::escape(text);
    return italicPattern().replaceAll(boldPattern().replaceAll(escaped, "<b>$1</b>"), "<i>$1</i>");
}

std::string html(std::string_view markdown) {
    PageWalk walk;
    for (const auto& line : text::split(markdown, "\n")) {
        walk.line(line);
    }
    return walk.page();
}

}  // namespace tovin::MarkdownHTML
