#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinUI/Markdown/MarkdownBlocks.h"

// The blocks of a reply while it streams: the text grows with every piece, and each update reads
// only what came since the update before. The blocks that whole lines closed are kept; the blocks
// still open (a paragraph, a table, a fence, and what the unfinished last line makes) are kept too
// and brought up to date in place: what whole lines added to them is appended, and the part that
// comes from the unfinished line is made again when a line ends or the line changes its kind (a
// table line, a heading, a fence's mark), and otherwise grown by what came. Line breaks and spaces
// that a block's text leaves out at its end are held apart, so a run of them is never looked at
// again. The blocks are always those MarkdownBlocks::split gives for the whole text, so a reply
// costs its length once: each update costs the text it adds and, when a line ends, that line.
//
// A character that the text only begins (a piece cut inside it) is left out until its rest comes:
// the blocks are those of the text up to its last whole character.
//
// A text is taken for the last one grown when it is as long or longer and begins and ends (where
// the last one ended) as the last one did; any other text is read afresh. Only those ends are
// compared, so a caller that may change the middle of a text it streams calls reset() first (the
// view compares its texts whole).
//
// Threads: one owner at a time (a view on the main thread).
namespace tovin {

class MarkdownStream {
  public:
    // Brings the blocks up to `text`; returns the index of the first block that may differ from
    // those before the call (every block below it is the same, unchanged in place).
    std::size_t update(std::string_view text);
    // Forgets the text: the next update reads its text afresh.
    void reset();
    // The part of `text` an update reads: all of it but a character it only begins.
    static std::string_view wholeCharacters(std::string_view text);

    std::size_t size() const { return closed_.size() + open_.size(); }
    const MarkdownBlock& operator[](std::size_t index) const {
        return index < closed_.size() ? closed_[index] : open_[index - closed_.size()];
    }
    std::vector<MarkdownBlock> blocks() const;
    // How many bytes at the start of the text of the last block are as they were after the update
    // before, when that block is the one that was last then too (0 otherwise).
    std::size_t lastKept() const { return lastKept_; }

    // What the splitter holds between lines: the paragraph, table and fence being gathered, kept
    // joined as they grow, and how many times each was closed (so that what is made of the open
    // ones can be kept between lines).
    struct Gathering {
        struct Fence {
            std::string language;
            std::string code;  // its lines joined with line feeds
            std::size_t lines = 0;
        };
        std::string paragraph;  // its lines joined with line feeds
        std::size_t paragraphLines = 0;
        std::vector<std::string> tableLines;              // trimmed
        std::vector<std::vector<std::string>> tableRows;  // the cells of each table line
        std::optional<Fence> fence;
        std::size_t paragraphsClosed = 0;
        std::size_t tablesClosed = 0;
        std::size_t fencesChanged = 0;  // opened or closed
    };

    // The splitter's two steps, which MarkdownBlocks::split runs over a whole text: one line (no
    // line feed in it), and the end of the text. Blocks closed go to the end of `out`.
    static void line(Gathering& gathering, std::string_view line, std::vector<MarkdownBlock>& out);
    static void end(Gathering& gathering, std::vector<MarkdownBlock>& out);

    // What a growing text holds back at its end, apart from the text (the text a block shows is
    // always the whole, trimmed): the line breaks that end a paragraph, the spaces that end a
    // heading, a fence's language or a table cell, or (a table line read as text) the line breaks
    // and spaces after them. Held characters follow the text in the whole; they join it once
    // something that is not held comes after them.
    enum class Held { breaks, spaces, spacesAfterBreaks };
    struct HeldEnd {
        std::string held;        // the whole's last bytes, not in the text
        std::size_t spaces = 0;  // (spacesAfterBreaks) the spaces at the very end of `held`
        std::size_t inText = 0;  // held characters that end the text itself, not moved yet
    };

  private:
    // An open block made of what whole lines gathered (its settled part, appended to as lines
    // come) and what the unfinished line adds after it (made again only when a line ends or the
    // unfinished line changes its kind; grown in place otherwise).
    struct Open {
        MarkdownBlock block;
        std::size_t generation = 0;  // of the paragraph, table or fence it was made from
        bool made = false;
        std::size_t settled = 0;      // bytes of the whole (rows of a table) from whole lines
        std::size_t settledHeld = 0;  // of them, the held line breaks at their end
        std::size_t source = 0;       // bytes of the gathered paragraph or code in `settled`
        std::size_t tables = 0;       // the tables closed when `source` was counted
        std::size_t mergedLines = 0;  // table lines read as text in `settled`
        std::size_t mergedBytes = 0;  // the bytes a flush adds to the paragraph for them
        HeldEnd end;                  // line breaks at the end, not part of the text (yet)
        std::size_t kept = 0;         // bytes at the start of the text the last update kept
    };
    enum class Role { paragraph, table, code, other };

    // The cells of a table line as it grows: what MarkdownBlocks::cells gives for the line,
    // trimmed, kept up to date by the bytes each piece adds (from just after its first bar).
    class RowReading {
      public:
        void start(std::vector<std::string>& row);
        void add(std::vector<std::string>& row, std::string_view more);
        // Whether `row`, the one read, is a table's separator row.
        bool separator(const std::vector<std::string>& row) const;

      private:
        void addToCell(std::vector<std::string>& row, std::string_view piece);
        void closeCell(std::vector<std::string>& row);
        std::size_t bars_ = 0;  // after the first
        bool shown_ = true;     // whether the open cell is in the row (a blank one after a bar is
                                // not: it is what a last bar leaves)
        HeldEnd end_;           // the open cell's spaces at its end
        std::string scratch_;   // the open cell while it is not shown (blank)
        std::size_t checked_ = 0;      // bytes of the open cell looked at for the separator ...
        bool separatorSoFar_ = true;   // ... and whether they are all a separator's
        bool closedSeparator_ = true;  // whether the closed cells are a separator's
    };

    // What the unfinished line is, read as it grows: where its first character that is not a
    // space stands, and for a line of number signs, where they end and whether a heading's text
    // follows them.
    enum class LineKind { plain, fence, table, heading };
    struct LineShape {
        std::size_t scanned = 0;  // bytes looked at for the first character
        std::size_t first = std::string_view::npos;
        std::size_t marks = 0;     // the end of the number signs from `first`
        std::size_t markScan = 0;  // bytes looked at for a heading's text after them
        bool headingText = false;  // whether a character that is not a space follows them
        LineKind grow(std::string_view line);
    };
    // Which block the unfinished line's bytes grow, and how, as the last full update left it:
    // growing it in place is what the whole text gives as long as the line keeps its kind.
    enum class Feeds {
        rebuild,
        nothing,
        paragraph,
        afterTable,
        heading,
        language,
        code,
        row,
        separator
    };
    struct Growing {
        Feeds feeds = Feeds::rebuild;
        LineKind kind = LineKind::plain;
        Held held = Held::breaks;  // (paragraph) how its bytes join the text
        bool separator = false;    // (separator) whether the line made a table
    };

    void readLines(std::string_view text);
    void makeOpen(std::string_view unfinished);
    // Grows the open blocks by `more`, the end of the unfinished `line`, where that is what the
    // whole text gives; false where the line must be read again.
    bool grow(std::string_view line, std::string_view more);
    // The paragraph: its settled part, the table lines not decided on (whole, trimmed), and the
    // unfinished line's part when it is the paragraph's (`line`, joined as `lineHeld` says).
    void openParagraph(std::size_t decided, const std::vector<std::string_view>& tail,
                       const std::string_view* line, Held lineHeld);
    void openTable(std::vector<std::string>* unfinishedRow);
    void openCode(bool closed, std::string_view line);
    // The block the unfinished line makes alone after the others: `text` grown into its text (its
    // language, for a fence's mark).
    void openOther(MarkdownBlock block, std::string_view text, Feeds feeds);
    std::string& grownField(MarkdownBlock& block) const;
    void place(Role role);

    std::size_t length_ = 0;     // bytes of the text read
    std::size_t lineStart_ = 0;  // where its unfinished line starts
    std::string head_;           // its first bytes and the bytes it ended with, to tell another
    std::string end_;            // text from this one grown
    Gathering gathering_;
    std::vector<MarkdownBlock> closed_;  // closed by whole lines
    std::vector<MarkdownBlock> open_;    // what the rest and the end of the text make
    std::vector<Role> roles_;            // of each open block
    Open paragraph_;
    Open table_;
    Open code_;
    HeldEnd otherEnd_;          // of the last open block when the unfinished line makes it alone
    MarkdownBlock otherBlock_;  // that block while it shows nothing (a blank line after a table)
    std::vector<std::string> rowCells_;  // the unfinished table line's cells, while no table shows
                                         // them (it may be the separator row)
    LineShape shape_;                    // of the unfinished line
    RowReading row_;                     // of the unfinished line, when it is a table's
    Growing growing_;
    std::size_t lastKept_ = 0;
};

}  // namespace tovin
