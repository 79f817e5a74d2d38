#include "TovinUI/Markdown/MarkdownBlocks.h"

#include <optional>
#include <utility>

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

MarkdownBlock MarkdownBlock::paragraph(std::string text) {
    MarkdownBlock block;
    block.kind = Kind::text;
    block.text = std::move(text);
    return block;
}

MarkdownBlock MarkdownBlock::heading(std::string text) {
    MarkdownBlock block;
    block.kind = Kind::heading;
    block.text = std::move(text);
    return block;
}

MarkdownBlock MarkdownBlock::table(std::vector<std::string> header,
                                   std::vector<std::vector<std::string>> rows) {
    MarkdownBlock block;
    block.kind = Kind::table;
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}

MarkdownBlock MarkdownBlock::code(std::string language, std::string text) {
    MarkdownBlock block;
    block.kind = Kind::code;
    block.language = std::move(language);
    block.text = std::move(text);
    return block;
}

namespace {

constexpr std::string_view kFenceMark = "```";

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

// The line breaks of the Unicode White_Space property, in UTF-8.
constexpr std::string_view kLineBreaks[] = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};

// The text without line breaks at either end; spaces stay.
std::string_view withoutOuterLineBreaks(std::string_view text) {
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const std::string_view lineBreak : kLineBreaks) {
            if (text.starts_with(lineBreak)) {
                text.remove_prefix(lineBreak.size());
                trimmed = true;
            }
            if (text.ends_with(lineBreak)) {
                text.remove_suffix(lineBreak.size());
                trimmed = true;
            }
        }
    }
    return text;
}

bool isSeparatorRow(const std::vector<std::string>& row) {
    for (const std::string& cell : row) {
        if (cell.empty()) {
            return false;
        }
        for (const char c : cell) {
            if (c != '-' && c != ':' && c != '|' && c != ' ') {
                return false;
            }
        }
    }
    return true;
}

class BlockSplitter {
  public:
    std::vector<MarkdownBlock> run(std::string_view text) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find('\n', start);
            line(text.substr(start,
                             end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        if (!tableLines_.empty()) {
            flushTable();
        }
        flushParagraph();
        if (fence_) {
            blocks_.push_back(
                MarkdownBlock::code(std::move(fence_->language), joinedLines(fence_->lines)));
            fence_.reset();
        }
        return std::move(blocks_);
    }

  private:
    struct Fence {
        std::string language;
        std::vector<std::string> lines;
    };

    void line(std::string_view line) {
        const std::string trimmed = text::trimWhitespace(line);
        const bool fenceMark = trimmed.starts_with(kFenceMark);
        if (fence_) {
            if (fenceMark) {
                // Whatever follows the closing mark is dropped; it never opens another fence.
                blocks_.push_back(
                    MarkdownBlock::code(std::move(fence_->language), joinedLines(fence_->lines)));
                fence_.reset();
            } else {
                fence_->lines.emplace_back(line);
            }
            return;
        }
        if (fenceMark) {
            if (!tableLines_.empty()) {
                flushTable();
            }
            flushParagraph();
            fence_ = Fence{text::trimWhitespace(std::string_view(trimmed).substr(3)), {}};
            return;
        }
        if (trimmed.starts_with('|')) {
            tableLines_.push_back(trimmed);
            return;
        }
        if (!tableLines_.empty()) {
            flushTable();
        }
        const std::size_t mark = trimmed.find_first_not_of('#');
        if (trimmed.starts_with('#') && mark != std::string::npos && trimmed[mark] == ' ') {
            flushParagraph();
            blocks_.push_back(MarkdownBlock::heading(
                text::trimWhitespace(std::string_view(trimmed).substr(mark))));
            return;
        }
        paragraphLines_.emplace_back(line);
    }

    void flushParagraph() {
        const std::string joined = joinedLines(paragraphLines_);
        const std::string_view rest = withoutOuterLineBreaks(joined);
        if (!rest.empty()) {
            blocks_.push_back(MarkdownBlock::paragraph(std::string(rest)));
        }
        paragraphLines_.clear();
    }

    void flushTable() {
        std::vector<std::vector<std::string>> rows;
        rows.reserve(tableLines_.size());
        for (const std::string& line : tableLines_) {
            rows.push_back(MarkdownBlocks::cells(line));
        }
        if (rows.size() >= 2 && isSeparatorRow(rows[1])) {
            flushParagraph();
            std::vector<std::vector<std::string>> body(std::make_move_iterator(rows.begin() + 2),
                                                       std::make_move_iterator(rows.end()));
            blocks_.push_back(MarkdownBlock::table(std::move(rows[0]), std::move(body)));
        } else {
            // Not a table: the lines join the paragraph being gathered.
            for (std::string& line : tableLines_) {
                paragraphLines_.push_back(std::move(line));
            }
        }
        tableLines_.clear();
    }

    std::vector<MarkdownBlock> blocks_;
    std::vector<std::string> paragraphLines_;
    std::vector<std::string> tableLines_;
    std::optional<Fence> fence_;
};

}  // namespace

namespace MarkdownBlocks {

std::vector<MarkdownBlock> split(std::string_view text) {
    return BlockSplitter().run(text);
}

std::vector<std::string> cells(std::string_view line) {
    if (line.starts_with('|')) {
        line.remove_prefix(1);
    }
    if (line.ends_with('|')) {
        line.remove_suffix(1);
    }
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        cells.push_back(text::trimWhitespace(line.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) {
            return cells;
        }
        start = bar + 1;
    }
}

}  // namespace MarkdownBlocks

}  // namespace tovin
