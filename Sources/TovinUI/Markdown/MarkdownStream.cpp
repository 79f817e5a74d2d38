#include "TovinUI/Markdown/MarkdownStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "TovinPlatform/Text/Utf8.h"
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

// The line break that starts at `at`, its length, or 0.
std::size_t markdownBreakAt(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    for (const std::string_view lineBreak : kMarkdownLineBreaks) {
        if (rest.starts_with(lineBreak)) {
            return lineBreak.size();
        }
    }
    return 0;
}

// The space (white space that is not a line break) that starts at `at`, its length, or 0.
std::size_t markdownSpaceAt(std::string_view text, std::size_t at) {
    const text::DecodedChar decoded = text::decodeUtf8(text, at);
    return decoded.valid && text::isWhitespace(decoded.codePoint) ? decoded.length : 0;
}

// How many bytes at the end of `text` begin a character that the text does not finish.
std::size_t markdownCutCharacter(std::string_view text) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needs > back ? back : 0;
    }
    return 0;
}

// `more` added to the whole that `text` and `end` make: what the text shows of the whole is it
// without the held characters at its end (line breaks, spaces, or line breaks then spaces), and
// while the whole is empty, the held characters `more` begins with are left out when
// `dropLeading`. Costs `more` and, once they join the text, the characters held before it: a run
// of held characters is never looked at again while it grows. The whole never ends inside a
// character (the stream waits for its rest), so what `more` adds never changes what came before.
void markdownAppendHolding(std::string& text, MarkdownStream::HeldEnd& end, std::string_view more,
                           MarkdownStream::Held kind, bool dropLeading) {
    using Held = MarkdownStream::Held;
    if (more.empty()) {
        return;
    }
    const bool empty = text.empty() && end.held.empty();
    std::size_t at = 0;
    while (dropLeading && empty && at < more.size()) {
        const std::size_t length =
            kind == Held::spaces ? markdownSpaceAt(more, at) : markdownBreakAt(more, at);
        if (length == 0) {
            break;
        }
        at += length;
    }
    const std::size_t start = at;
    bool follows = false;  // whether what was held before is followed by text now
    std::size_t plain = start;
    std::size_t spaces = end.spaces;
    while (at < more.size()) {
        const std::size_t lineBreak = markdownBreakAt(more, at);
        const std::size_t space = lineBreak > 0 ? 0 : markdownSpaceAt(more, at);
        const std::size_t length = std::max<std::size_t>({lineBreak, space, 1});
        bool held = false;
        switch (kind) {
            case Held::breaks:
                held = lineBreak > 0;
                break;
            case Held::spaces:
                held = space > 0;
                break;
            case Held::spacesAfterBreaks:
                if (space > 0) {
                    spaces += space;
                    held = true;
                } else if (lineBreak > 0) {
                    if (spaces > 0) {
                        // Spaces before a line break are text: only breaks then spaces are held.
                        follows = true;
                        plain = at;
                        spaces = 0;
                    }
                    held = true;
                }
                break;
        }
        if (!held) {
            follows = true;
            plain = at + length;
            spaces = 0;
        }
        at += length;
    }
    if (follows) {
        text.append(end.held);
        end.held.clear();
        end.inText = 0;
        text.append(more.substr(start, plain - start));
        end.held.assign(more.substr(plain));
    } else {
        end.held.append(more.substr(start));
    }
    end.spaces = kind == Held::spacesAfterBreaks ? spaces : 0;
}

// Held characters that a cut back to a settled part left at the end of the text go to `held`.
void markdownSettleHeld(std::string& text, MarkdownStream::HeldEnd& end) {
    if (end.inText > 0) {
        end.held.insert(0, text, text.size() - end.inText, end.inText);
        text.resize(text.size() - end.inText);
        end.inText = 0;
    }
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

std::string_view MarkdownStream::wholeCharacters(std::string_view text) {
    return text.substr(0, text.size() - markdownCutCharacter(text));
}

std::size_t MarkdownStream::update(std::string_view text) {
    // A character the text only begins waits for its rest.
    text = wholeCharacters(text);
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
    // No line ended: the unfinished line only grew.
    if (grown && text.find('\n', length_) == std::string_view::npos &&
        grow(text.substr(lineStart_), text.substr(length_))) {
        length_ = text.size();
    } else {
        readLines(text);
        makeOpen(text.substr(lineStart_));
    }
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

bool MarkdownStream::grow(std::string_view line, std::string_view more) {
    if (growing_.feeds == Feeds::rebuild || shape_.grow(line) != growing_.kind) {
        return false;
    }
    switch (growing_.feeds) {
        case Feeds::rebuild:
        case Feeds::nothing:
            break;
        case Feeds::code: {
            std::string& text = open_.back().text;
            code_.kept = text.size();
            text.append(more);
            break;
        }
        case Feeds::row:
            row_.add(open_.back().rows.back(), more);
            break;
        case Feeds::separator:
            // Only whether the line is a separator row shows, as a table or none.
            row_.add(rowCells_, more);
            return row_.separator(rowCells_) == growing_.separator;
        case Feeds::paragraph: {
            if (growing_.kind == LineKind::table && gathering_.tableRows.size() == 1) {
                row_.add(rowCells_, more);
                if (row_.separator(rowCells_)) {
                    return false;  // a table now: made again
                }
            }
            const bool shown = !roles_.empty() && roles_.back() == Role::paragraph;
            std::string& text = shown ? open_.back().text : paragraph_.block.text;
            const std::size_t before = text.size();
            markdownAppendHolding(text, paragraph_.end, more, growing_.held, true);
            paragraph_.kept = before;
            if (!shown && !text.empty()) {
                place(Role::paragraph);
            }
            break;
        }
        case Feeds::afterTable: {
            const bool shown = roles_.back() == Role::other;
            std::string& text = shown ? open_.back().text : otherBlock_.text;
            markdownAppendHolding(text, otherEnd_, more, Held::breaks, true);
            if (!shown && !text.empty()) {
                open_.push_back(std::move(otherBlock_));
                roles_.push_back(Role::other);
            }
            break;
        }
        case Feeds::heading:
        case Feeds::language:
            markdownAppendHolding(grownField(open_.back()), otherEnd_, more, Held::spaces, true);
            break;
    }
    return true;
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

    // What MarkdownStream::line and end would make of the unfinished line and the end, on what
    // was gathered, without a copy of it.
    const Gathering& gathering = gathering_;
    shape_ = LineShape{};
    growing_ = Growing{};
    growing_.kind = shape_.grow(unfinished);
    const LineKind kind = growing_.kind;
    if (gathering.fence) {
        openCode(kind == LineKind::fence, unfinished);
        growing_.feeds = kind == LineKind::fence ? Feeds::nothing : Feeds::code;
        return;
    }
    // A table line from its first bar; its end is trimmed by the cells and the paragraph alike.
    const std::string_view tableLine =
        kind == LineKind::table ? unfinished.substr(shape_.first) : std::string_view();
    rowCells_.clear();
    if (kind == LineKind::table) {
        row_.start(rowCells_);
        row_.add(rowCells_, tableLine.substr(1));
    }
    const bool table =
        markdownMakesTable(gathering, kind == LineKind::table ? &rowCells_ : nullptr);
    if (table) {
        openParagraph(0, {}, nullptr, Held::breaks);
        if (kind == LineKind::table) {
            if (gathering.tableRows.size() >= 2) {
                openTable(&rowCells_);
                growing_.feeds = Feeds::row;
            } else {
                openTable(nullptr);
                growing_.feeds = Feeds::separator;
                growing_.separator = true;
            }
            return;
        }
        openTable(nullptr);
    } else {
        // The table lines are text: those whole lines decided on for good are settled, the one
        // that the unfinished line could still make a table with is not.
        const std::size_t lines = gathering.tableLines.size();
        const std::size_t decided = lines >= 2 ? lines : 0;
        std::vector<std::string_view> tail;
        for (std::size_t i = decided; i < lines; ++i) {
            tail.emplace_back(gathering.tableLines[i]);
        }
        if (kind == LineKind::table || kind == LineKind::plain) {
            const std::string_view line = kind == LineKind::table ? tableLine : unfinished;
            growing_.feeds = Feeds::paragraph;
            growing_.held = kind == LineKind::table ? Held::spacesAfterBreaks : Held::breaks;
            openParagraph(decided, tail, &line, growing_.held);
            return;
        }
        openParagraph(decided, tail, nullptr, Held::breaks);
    }
    if (kind == LineKind::fence) {
        openOther(MarkdownBlock::code("", ""), unfinished.substr(shape_.first + 3),
                  Feeds::language);
    } else if (kind == LineKind::heading) {
        openOther(MarkdownBlock::heading(""), unfinished.substr(shape_.marks), Feeds::heading);
    } else {
        // After a table: the line begins a paragraph of its own.
        openOther(MarkdownBlock::paragraph(""), unfinished, Feeds::afterTable);
    }
}

std::string& MarkdownStream::grownField(MarkdownBlock& block) const {
    return growing_.feeds == Feeds::language ? block.language : block.text;
}

void MarkdownStream::openOther(MarkdownBlock block, std::string_view text, Feeds feeds) {
    growing_.feeds = feeds;
    otherEnd_ = HeldEnd{};
    std::string& grown = grownField(block);
    markdownAppendHolding(grown, otherEnd_, text,
                          feeds == Feeds::afterTable ? Held::breaks : Held::spaces, true);
    if (feeds == Feeds::afterTable && grown.empty()) {
        otherBlock_ = std::move(block);
        return;
    }
    open_.push_back(std::move(block));
    roles_.push_back(Role::other);
}

void MarkdownStream::openParagraph(std::size_t decided, const std::vector<std::string_view>& tail,
                                   const std::string_view* line, Held lineHeld) {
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
        // Back to the settled part of the whole, without looking at what it holds.
        open.kept = std::min(text.size(), open.settled);
        if (open.settled >= text.size()) {
            open.end.held.resize(open.settled - text.size());
        } else {
            text.resize(open.settled);
            open.end.held.clear();
            open.end.inText = open.settledHeld;
        }
        open.end.spaces = 0;
    }
    const auto add = [&](std::string_view piece, Held held) {
        markdownAppendHolding(text, open.end, piece, held, true);
    };
    add(std::string_view(gathering.paragraph).substr(open.source), Held::breaks);
    open.source = gathering.paragraph.size();
    for (; open.mergedLines < decided; ++open.mergedLines) {
        // In the bytes a flush will add them to the paragraph with.
        if (gathering.paragraphLines + open.mergedLines > 0) {
            add("\n", Held::breaks);
            ++open.mergedBytes;
        }
        const std::string& merged = gathering.tableLines[open.mergedLines];
        add(merged, Held::breaks);
        open.mergedBytes += merged.size();
    }
    open.settled = text.size() + open.end.held.size();
    open.settledHeld = open.end.held.size() + open.end.inText;
    std::size_t count = gathering.paragraphLines + decided;
    for (const std::string_view piece : tail) {
        if (count++ > 0) {
            add("\n", Held::breaks);
        }
        add(piece, Held::breaks);
    }
    if (line != nullptr) {
        if (count++ > 0) {
            add("\n", Held::breaks);
        }
        add(*line, lineHeld);
    }
    markdownSettleHeld(text, open.end);
    open.kept = std::min(open.kept, text.size());
    if (!text.empty()) {
        place(Role::paragraph);
    }
}

void MarkdownStream::openTable(std::vector<std::string>* unfinishedRow) {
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
        rows.push_back(std::move(*unfinishedRow));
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

// ---- The unfinished line, read as it grows ------------------------------------------------------

MarkdownStream::LineKind MarkdownStream::LineShape::grow(std::string_view line) {
    while (first == std::string_view::npos && scanned < line.size()) {
        const std::size_t space = markdownSpaceAt(line, scanned);
        if (space == 0) {
            first = scanned;
            marks = first;
            markScan = 0;
            headingText = false;
            break;
        }
        scanned += space;
    }
    if (first == std::string_view::npos) {
        return LineKind::plain;
    }
    if (line.substr(first).starts_with(kMarkdownFenceMark)) {
        return LineKind::fence;
    }
    if (line[first] == '|') {
        return LineKind::table;
    }
    if (line[first] != '#') {
        return LineKind::plain;
    }
    while (marks < line.size() && line[marks] == '#') {
        ++marks;
    }
    if (marks >= line.size() || line[marks] != ' ') {
        return LineKind::plain;
    }
    // A heading has text after its space (the line is read trimmed).
    markScan = std::max(markScan, marks + 1);
    while (!headingText && markScan < line.size()) {
        const std::size_t space = markdownSpaceAt(line, markScan);
        if (space == 0) {
            headingText = true;
            break;
        }
        markScan += space;
    }
    return headingText ? LineKind::heading : LineKind::plain;
}

void MarkdownStream::RowReading::start(std::vector<std::string>& row) {
    *this = RowReading{};
    row.assign(1, std::string());
}

void MarkdownStream::RowReading::add(std::vector<std::string>& row, std::string_view more) {
    for (;;) {
        const std::size_t bar = more.find('|');
        addToCell(row, more.substr(0, bar));
        if (bar == std::string_view::npos) {
            return;
        }
        closeCell(row);
        more.remove_prefix(bar + 1);
    }
}

void MarkdownStream::RowReading::addToCell(std::vector<std::string>& row, std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    std::string& cell = shown_ ? row.back() : scratch_;
    markdownAppendHolding(cell, end_, piece, Held::spaces, true);
    for (; checked_ < cell.size(); ++checked_) {
        separatorSoFar_ = separatorSoFar_ &&
                          std::string_view("-:| ").find(cell[checked_]) != std::string_view::npos;
    }
    // After a bar, a blank cell is what a last bar leaves, and is no cell.
    if (!shown_ && !cell.empty()) {
        row.push_back(std::move(scratch_));
        scratch_.clear();
        shown_ = true;
    }
}

void MarkdownStream::RowReading::closeCell(std::vector<std::string>& row) {
    if (!shown_) {
        row.emplace_back();  // a blank cell between two bars
    }
    closedSeparator_ = closedSeparator_ && !row.back().empty() && separatorSoFar_;
    ++bars_;
    end_ = HeldEnd{};
    scratch_.clear();
    checked_ = 0;
    separatorSoFar_ = true;
    shown_ = false;
}

bool MarkdownStream::RowReading::separator(const std::vector<std::string>& row) const {
    return closedSeparator_ && (!shown_ || (!row.back().empty() && separatorSoFar_));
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
