#include "TovinUI/Markdown/MarkdownStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

constexpr std::string_view kMarkdownFenceMark = "```";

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

// How many bytes at the end of `text` are line breaks, whole ones only.
std::size_t markdownTrailingBreaks(std::string_view text) {
    const std::size_t size = text.size();
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view lineBreak : kMarkdownLineBreaks) {
            if (text.ends_with(lineBreak)) {
                text.remove_suffix(lineBreak.size());
                trimmed = true;
            }
        }
    }
    return size - text.size();
}

// `more` appended to `text`; while `text` is empty, the line breaks `more` begins with are left
// out.
void markdownAppendTrimmingStart(std::string& text, std::string_view more) {
    if (text.empty()) {
        for (bool trimmed = true; trimmed && !more.empty();) {
            trimmed = false;
            for (const std::string_view lineBreak : kMarkdownLineBreaks) {
                if (more.starts_with(lineBreak)) {
                    more.remove_prefix(lineBreak.size());
                    trimmed = true;
                }
            }
        }
    }
    text.append(more);
}

// One more line of the paragraph being gathered.
void markdownAddParagraphLine(MarkdownStream::Gathering& gathering, std::string_view line) {
    if (gathering.paragraphLines > 0) {
        gathering.paragraph += '\n';
    }
    gathering.paragraph += line;
    ++gathering.paragraphLines;
}

void markdownFlushParagraph(MarkdownStream::Gathering& gathering, std::vector<MarkdownBlock>& out) {
    const std::string_view rest = markdownWithoutOuterLineBreaks(gathering.paragraph);
    if (!rest.empty()) {
        out.push_back(MarkdownBlock::paragraph(std::string(rest)));
    }
    gathering.paragraph.clear();
    gathering.paragraphLines = 0;
    ++gathering.paragraphsClosed;
}

// Whether the gathered table lines, with `more` after them, make a table.
bool markdownMakesTable(const MarkdownStream::Gathering& gathering,
                        const std::vector<std::string>* more) {
    const std::size_t rows = gathering.tableRows.size() + (more != nullptr ? 1 : 0);
    if (rows < 2) {
        return false;
    }
    return markdownIsSeparatorRow(gathering.tableRows.size() >= 2 ? gathering.tableRows[1] : *more);
}

void markdownFlushTable(MarkdownStream::Gathering& gathering, std::vector<MarkdownBlock>& out) {
    if (markdownMakesTable(gathering, nullptr)) {
        markdownFlushParagraph(gathering, out);
        std::vector<std::vector<std::string>>& rows = gathering.tableRows;
        std::vector<std::vector<std::string>> body(std::make_move_iterator(rows.begin() + 2),
                                                   std::make_move_iterator(rows.end()));
        out.push_back(MarkdownBlock::table(std::move(rows[0]), std::move(body)));
    } else {
        // Not a table: the lines join the paragraph being gathered.
        for (const std::string& line : gathering.tableLines) {
            markdownAddParagraphLine(gathering, line);
        }
    }
    gathering.tableLines.clear();
    gathering.tableRows.clear();
    ++gathering.tablesClosed;
}

// The text of a heading line, or nothing for any other line.
std::optional<std::string> markdownHeading(std::string_view trimmed) {
    const std::size_t mark = trimmed.find_first_not_of('#');
    if (trimmed.starts_with('#') && mark != std::string_view::npos && trimmed[mark] == ' ') {
        return text::trimWhitespace(trimmed.substr(mark));
    }
    return std::nullopt;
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
                                              std::move(gathering.fence->code)));
            gathering.fence.reset();
            ++gathering.fencesChanged;
        } else {
            if (gathering.fence->lines > 0) {
                gathering.fence->code += '\n';
            }
            gathering.fence->code += line;
            ++gathering.fence->lines;
        }
        return;
    }
    if (fenceMark) {
        if (!gathering.tableLines.empty()) {
            markdownFlushTable(gathering, out);
        }
        markdownFlushParagraph(gathering, out);
        gathering.fence =
            Gathering::Fence{text::trimWhitespace(std::string_view(trimmed).substr(3)), {}, 0};
        ++gathering.fencesChanged;
        return;
    }
    if (trimmed.starts_with('|')) {
        gathering.tableRows.push_back(MarkdownBlocks::cells(trimmed));
        gathering.tableLines.push_back(trimmed);
        return;
    }
    if (!gathering.tableLines.empty()) {
        markdownFlushTable(gathering, out);
    }
    if (std::optional<std::string> heading = markdownHeading(trimmed)) {
        markdownFlushParagraph(gathering, out);
        out.push_back(MarkdownBlock::heading(std::move(*heading)));
        return;
    }
    markdownAddParagraphLine(gathering, line);
}

void MarkdownStream::end(Gathering& gathering, std::vector<MarkdownBlock>& out) {
    if (!gathering.tableLines.empty()) {
        markdownFlushTable(gathering, out);
    }
    markdownFlushParagraph(gathering, out);
    if (gathering.fence) {
        out.push_back(MarkdownBlock::code(std::move(gathering.fence->language),
                                          std::move(gathering.fence->code)));
        gathering.fence.reset();
        ++gathering.fencesChanged;
    }
}

void MarkdownStream::reset() {
    *this = MarkdownStream();
}

std::size_t MarkdownStream::update(std::string_view text) {
    const bool grown = text.size() >= length_ && text.starts_with(head_) &&
                       text.substr(length_ - end_.size(), end_.size()) == end_;
    if (!grown) {
        reset();
    }
    const std::size_t first = grown ? closed_.size() : 0;
    // What was last before, to tell whether the same block is last again.
    const std::size_t lastBefore = size();
    const Open* lastHolder = nullptr;
    std::size_t lastGeneration = 0;
    if (!roles_.empty()) {
        const Role role = roles_.back();
        lastHolder = role == Role::paragraph ? &paragraph_ : role == Role::code ? &code_ : nullptr;
        lastGeneration = lastHolder != nullptr ? lastHolder->generation : 0;
    }
    readLines(text);
    makeOpen(text.substr(lineStart_));
    lastKept_ = 0;
    if (!roles_.empty() && lastHolder != nullptr && size() == lastBefore) {
        const Role role = roles_.back();
        const Open* holder = role == Role::paragraph ? &paragraph_
                             : role == Role::code    ? &code_
                                                     : nullptr;
        if (holder == lastHolder && holder->generation == lastGeneration) {
            lastKept_ = holder->kept;
        }
    }
    constexpr std::size_t kEnds = 64;
    if (head_.size() < kEnds) {
        head_.assign(text.substr(0, kEnds));
    }
    end_.assign(text.substr(text.size() - std::min(text.size(), kEnds)));
    return first;
}

void MarkdownStream::readLines(std::string_view text) {
    for (std::size_t feed = text.find('\n', length_); feed != std::string_view::npos;
         feed = text.find('\n', lineStart_)) {
        line(gathering_, text.substr(lineStart_, feed - lineStart_), closed_);
        lineStart_ = feed + 1;
    }
    length_ = text.size();
}

void MarkdownStream::makeOpen(std::string_view unfinished) {
    // The open blocks go back to their holders, to be brought up to date.
    for (std::size_t i = 0; i < open_.size(); ++i) {
        Open* holder = roles_[i] == Role::paragraph ? &paragraph_
                       : roles_[i] == Role::table   ? &table_
                       : roles_[i] == Role::code    ? &code_
                                                    : nullptr;
        if (holder != nullptr) {
            holder->block = std::move(open_[i]);
        }
    }
    open_.clear();
    roles_.clear();
    const auto other = [this](MarkdownBlock block) {
        open_.push_back(std::move(block));
        roles_.push_back(Role::other);
    };

    // What MarkdownStream::line and end would make of the unfinished line and the end, on what
    // was gathered, without a copy of it.
    const Gathering& gathering = gathering_;
    const std::string trimmed = text::trimWhitespace(unfinished);
    const bool fenceMark = trimmed.starts_with(kMarkdownFenceMark);
    if (gathering.fence) {
        openCode(fenceMark, unfinished);
        return;
    }
    const bool tableLine = !fenceMark && trimmed.starts_with('|');
    const std::vector<std::string> row =
        tableLine ? MarkdownBlocks::cells(trimmed) : std::vector<std::string>{};
    const bool table = markdownMakesTable(gathering, tableLine ? &row : nullptr);
    const std::optional<std::string> heading =
        fenceMark || tableLine ? std::nullopt : markdownHeading(trimmed);
    if (table) {
        openParagraph(0, {});
        openTable(tableLine ? &row : nullptr);
        if (tableLine) {
            return;
        }
    } else {
        // The table lines are text: those whole lines decided on for good are settled, the one
        // that the unfinished line could still make a table with is not.
        const std::size_t lines = gathering.tableLines.size();
        const std::size_t decided = lines >= 2 ? lines : 0;
        std::string tail;
        std::size_t count = gathering.paragraphLines + decided;
        const auto add = [&](std::string_view line) {
            if (count++ > 0) {
                tail += '\n';
            }
            tail += line;
        };
        for (std::size_t i = decided; i < lines; ++i) {
            add(gathering.tableLines[i]);
        }
        if (tableLine) {
            add(trimmed);
        } else if (!fenceMark && !heading) {
            add(unfinished);
        }
        openParagraph(decided, tail);
        if (tableLine || (!fenceMark && !heading)) {
            return;
        }
    }
    if (fenceMark) {
        other(MarkdownBlock::code(text::trimWhitespace(std::string_view(trimmed).substr(3)), ""));
    } else if (heading) {
        other(MarkdownBlock::heading(*heading));
    } else {
        // After a table: the line begins a paragraph of its own.
        const std::string_view rest = markdownWithoutOuterLineBreaks(unfinished);
        if (!rest.empty()) {
            other(MarkdownBlock::paragraph(std::string(rest)));
        }
    }
}

void MarkdownStream::openParagraph(std::size_t decided, std::string_view tail) {
    const Gathering& gathering = gathering_;
    Open& open = paragraph_;
    std::string& text = open.block.text;
    if (!open.made || open.generation != gathering.paragraphsClosed) {
        open = Open{};
        open.block = MarkdownBlock::paragraph("");
        open.generation = gathering.paragraphsClosed;
        open.tables = gathering.tablesClosed;
        open.made = true;
    } else {
        if (open.tables != gathering.tablesClosed) {
            // The table lines it read as text are the paragraph's own now, the same bytes.
            open.source += open.mergedBytes;
            open.mergedLines = 0;
            open.mergedBytes = 0;
            open.tables = gathering.tablesClosed;
        }
        const std::size_t before = text.size();
        text += open.heldBreaks;
        open.heldBreaks.clear();
        open.kept = std::min(before, open.settled);
        text.resize(open.settled);
    }
    markdownAppendTrimmingStart(text, std::string_view(gathering.paragraph).substr(open.source));
    open.source = gathering.paragraph.size();
    for (; open.mergedLines < decided; ++open.mergedLines) {
        // In the bytes a flush will add them to the paragraph with.
        if (gathering.paragraphLines + open.mergedLines > 0) {
            markdownAppendTrimmingStart(text, "\n");
            ++open.mergedBytes;
        }
        const std::string& line = gathering.tableLines[open.mergedLines];
        markdownAppendTrimmingStart(text, line);
        open.mergedBytes += line.size();
    }
    open.settled = text.size();
    markdownAppendTrimmingStart(text, tail);
    const std::size_t breaks = markdownTrailingBreaks(text);
    open.heldBreaks.assign(text, text.size() - breaks, breaks);
    text.resize(text.size() - breaks);
    open.kept = std::min(open.kept, text.size());
    if (!text.empty()) {
        place(Role::paragraph);
    }
}

void MarkdownStream::openTable(const std::vector<std::string>* unfinishedRow) {
    const Gathering& gathering = gathering_;
    Open& open = table_;
    std::vector<std::vector<std::string>>& rows = open.block.rows;
    if (!open.made || open.generation != gathering.tablesClosed) {
        open = Open{};
        open.block = MarkdownBlock::table(gathering.tableRows.front(), {});
        open.generation = gathering.tablesClosed;
        open.made = true;
    }
    rows.resize(open.settled);
    for (std::size_t i = open.settled + 2; i < gathering.tableRows.size(); ++i) {
        rows.push_back(gathering.tableRows[i]);
    }
    open.settled = rows.size();
    // With one whole line gathered, the unfinished one is the separator row.
    if (unfinishedRow != nullptr && gathering.tableRows.size() >= 2) {
        rows.push_back(*unfinishedRow);
    }
    place(Role::table);
}

void MarkdownStream::openCode(bool closed, std::string_view line) {
    const Gathering::Fence& fence = *gathering_.fence;
    Open& open = code_;
    std::string& text = open.block.text;
    if (!open.made || open.generation != gathering_.fencesChanged) {
        open = Open{};
        open.block = MarkdownBlock::code(fence.language, "");
        open.generation = gathering_.fencesChanged;
        open.made = true;
    } else {
        open.kept = std::min(text.size(), open.settled);
        text.resize(open.settled);
    }
    text.append(fence.code, open.source);
    open.source = fence.code.size();
    open.settled = text.size();
    if (!closed) {
        if (fence.lines > 0) {
            text += '\n';
        }
        text += line;
    }
    place(Role::code);
}

void MarkdownStream::place(Role role) {
    Open& holder = role == Role::paragraph ? paragraph_ : role == Role::table ? table_ : code_;
    open_.push_back(std::move(holder.block));
    roles_.push_back(role);
}

std::vector<MarkdownBlock> MarkdownStream::blocks() const {
    std::vector<MarkdownBlock> all = closed_;
    all.insert(all.end(), open_.begin(), open_.end());
    return all;
}

}  // namespace tovin
