#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinUI/Markdown/MarkdownBlocks.h"

// The blocks of a reply while it streams: the text grows with every piece, and each update splits
// only what came after the last whole line read before. The blocks those lines closed are kept;
// the block still open is made again from the lines it holds, with the unfinished last line. A
// text that does not begin with everything read so far (a reply rewritten, or shorter) is split
// afresh. The blocks are always those MarkdownBlocks::split gives for the whole text, so a reply of
// n pieces costs its length once, with each piece's open block, not its whole length each time.
//
// Threads: one owner at a time (a view on the main thread).
namespace tovin {

class MarkdownStream {
  public:
    // Brings the blocks up to `text`; returns the index of the first block that may differ from
    // those before the call (every block below it is the same, unchanged in place).
    std::size_t update(std::string_view text);

    std::size_t size() const { return closed_.size() + open_.size(); }
    const MarkdownBlock& operator[](std::size_t index) const {
        return index < closed_.size() ? closed_[index] : open_[index - closed_.size()];
    }
    std::vector<MarkdownBlock> blocks() const;

    // What the splitter holds between lines: the paragraph, table and fence being gathered.
    struct Gathering {
        struct Fence {
            std::string language;
            std::vector<std::string> lines;
        };
        std::vector<std::string> paragraphLines;
        std::vector<std::string> tableLines;
        std::optional<Fence> fence;
    };

    // The splitter's two steps, which MarkdownBlocks::split runs over a whole text: one line (no
    // line feed in it), and the end of the text. Blocks closed go to the end of `out`.
    static void line(Gathering& gathering, std::string_view line, std::vector<MarkdownBlock>& out);
    static void end(Gathering& gathering, std::vector<MarkdownBlock>& out);

  private:
    std::string read_;  // the text up to its last line feed, as read so far
    Gathering gathering_;
    std::vector<MarkdownBlock> closed_;  // closed by the lines of `read_`
    std::vector<MarkdownBlock> open_;    // what the rest and the end of the text make
};

}  // namespace tovin
