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
// and brought up to date in place: what whole lines added to them is appended, and only the part
// that comes from the unfinished line is made again. The blocks are always those
// MarkdownBlocks::split gives for the whole text, so a reply costs its length once: each update
// costs the text it adds, the line it ends in and any run of line breaks at its end.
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

  private:
    // An open block made of what whole lines gathered (its settled part, appended to as lines
    // come) and what the unfinished line adds after it (made again at every update).
    struct Open {
        MarkdownBlock block;
        std::size_t generation = 0;  // of the paragraph, table or fence it was made from
        bool made = false;
        std::size_t settled = 0;      // bytes of text (rows of a table) from whole lines
        std::size_t source = 0;       // bytes of the gathered paragraph or code in `settled`
        std::size_t tables = 0;       // the tables closed when `source` was counted
        std::size_t mergedLines = 0;  // table lines read as text in `settled`
        std::size_t mergedBytes = 0;  // the bytes a flush adds to the paragraph for them
        std::string heldBreaks;       // line breaks at the end, not part of the text (yet)
        std::size_t kept = 0;         // bytes at the start of the text the last update kept
    };
    enum class Role { paragraph, table, code, other };

    void readLines(std::string_view text);
    void makeOpen(std::string_view unfinished);
    void openParagraph(std::size_t decided, std::string_view tail);
    void openTable(const std::vector<std::string>* unfinishedRow);
    void openCode(bool closed, std::string_view line);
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
    std::size_t lastKept_ = 0;
};

}  // namespace tovin
