#include "TovinUI/Markdown/MarkdownStream.h"

#include <utility>

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

constexpr std::string_view kMarkdownFenceMark = "```";

std::string markdownJoinedLines(const std::vector<std::string>& lines) {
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
constexpr std::string_view kMarkdownLineBreaks[] = {"\n",     "\v",     "\f",    "\r",
                                                    "\u0085", "\u2028", "\u2029"};

// The text without line breaks at either end; spaces stay.
std::string_view markdownWithoutOuterLineBreaks(std::string_view text) {
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const std::string_view lineBreak : kMarkdownLineBreaks) {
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

bool markdownIsSeparatorRow(const std::vector<std::string>& row) {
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

void markdownFlushParagraph(MarkdownStream::Gathering& gathering, std::vector<MarkdownBlock>& out) {
    const std::string joined = markdownJoinedLines(gathering.paragraphLines);
    const std::string_view rest = markdownWithoutOuterLineBreaks(joined);
    if (!rest.empty()) {
        out.push_back(MarkdownBlock::paragraph(std::string(rest)));
    }
    gathering.paragraphLines.clear();
}

void markdownFlushTable(MarkdownStream::Gathering& gathering, std::vector<MarkdownBlock>& out) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(gathering.tableLines.size());
    for (const std::string& line : gathering.tableLines) {
        rows.push_back(MarkdownBlocks::cells(line));
    }
    if (rows.size() >= 2 && markdownIsSeparatorRow(rows[1])) {
        markdownFlushParagraph(gathering, out);
        std::vector<std::vector<std::string>> body(std::make_move_iterator(rows.begin() + 2),
                                                   std::make_move_iterator(rows.end()));
        out.push_back(MarkdownBlock::table(std::move(rows[0]), std::move(body)));
    } else {
        // Not a table: the lines join the paragraph being gathered.
        for (std::string& line : gathering.tableLines) {
            gathering.paragraphLines.push_back(std::move(line));
        }
    }
    gathering.tableLines.clear();
}

}  // namespace

void MarkdownStream::line(Gathering& gathering, std::string_view line,
                          std::vector<MarkdownBlock>& out) {
    const std::string trimmed = text::trimWhitespace(line);
    const bool fenceMark = trimmed.starts_with(kMarkdownFenceMark);
    if (gathering.fence) {
        if (fenceMark) {
            // Whatever follows the closing mark is dropped; it never opens another fence.
            out.push_back(MarkdownBlock::code(std::move(gathering.fence->language),
                                              markdownJoinedLines(gathering.fence->lines)));
            gathering.fence.reset();
        } else {
            gathering.fence->lines.emplace_back(line);
        }
        return;
    }
    if (fenceMark) {
        if (!gathering.tableLines.empty()) {
            markdownFlushTable(gathering, out);
        }
        markdownFlushParagraph(gathering, out);
        gathering.fence =
            Gathering::Fence{text::trimWhitespace(std::string_view(trimmed).substr(3)), {}};
        return;
    }
    if (trimmed.starts_with('|')) {
        gathering.tableLines.push_back(trimmed);
        return;
    }
    if (!gathering.tableLines.empty()) {
        markdownFlushTable(gathering, out);
    }
    const std::size_t mark = trimmed.find_first_not_of('#');
    if (trimmed.starts_with('#') && mark != std::string::npos && trimmed[mark] == ' ') {
        markdownFlushParagraph(gathering, out);
        out.push_back(
            MarkdownBlock::heading(text::trimWhitespace(std::string_view(trimmed).substr(mark))));
        return;
    }
    gathering.paragraphLines.emplace_back(line);
}

void MarkdownStream::end(Gathering& gathering, std::vector<MarkdownBlock>& out) {
    if (!gathering.tableLines.empty()) {
        markdownFlushTable(gathering, out);
    }
    markdownFlushParagraph(gathering, out);
    if (gathering.fence) {
        out.push_back(MarkdownBlock::code(std::move(gathering.fence->language),
                                          markdownJoinedLines(gathering.fence->lines)));
        gathering.fence.reset();
    }
}

std::size_t MarkdownStream::update(std::string_view text) {
    std::size_t first = closed_.size();
    if (text.size() < read_.size() || text.compare(0, read_.size(), read_) != 0) {
        // Not the same text grown: start over.
        read_.clear();
        gathering_ = {};
        closed_.clear();
        first = 0;
    }
    // The whole lines that came since: what they close stays.
    const std::size_t lastFeed = text.rfind('\n');
    if (lastFeed != std::string_view::npos && lastFeed >= read_.size()) {
        for (std::size_t start = read_.size(); start <= lastFeed;) {
            const std::size_t feed = text.find('\n', start);
            line(gathering_, text.substr(start, feed - start), closed_);
            start = feed + 1;
        }
        read_.append(text.substr(read_.size(), lastFeed + 1 - read_.size()));
    }
    // The unfinished last line and the end of the text, over a copy of what is being gathered.
    Gathering rest = gathering_;
    open_.clear();
    line(rest, text.substr(read_.size()), open_);
    end(rest, open_);
    return first;
}

std::vector<MarkdownBlock> MarkdownStream::blocks() const {
    std::vector<MarkdownBlock> all = closed_;
    all.insert(all.end(), open_.begin(), open_.end());
    return all;
}

}  // namespace tovin
