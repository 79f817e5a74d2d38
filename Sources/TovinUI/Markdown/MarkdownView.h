#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "TovinUI/Markdown/MarkdownBlocks.h"
#include "TovinUI/Markdown/MarkdownFade.h"
#include "TovinUI/Markdown/MarkdownStream.h"

class QVBoxLayout;

namespace tovin {
class LinkText;
}

// A Markdown text drawn as a column of blocks, 12 points apart: paragraphs and headings (inline
// Markdown, LinkText), tables (cells by markdownText) and code blocks (CodeBlockView). The body of
// every assistant message and of the result view.
//
// While a reply streams, `setText` is called with each new piece and a rising lead: the end of
// the last block fades (MarkdownFade), and only block views whose block or lead changed are made
// again — while a reply streams, that is its last block alone. Only the text that came since the
// last piece is split (MarkdownStream), and the blocks before the open one are not looked at
// again. A streaming text block is drawn a paragraph a view (where a blank line follows, the look
// unchanged) and brought up to date in place: the paragraphs it had stay, and only the last one,
// and those the fade reaches, are drawn again. So a long reply costs its length once, not once a
// piece. A paragraph with a link is drawn by the link view once its fade is over; until then links
// are not clickable. Once the reply stops streaming, each text block is one view again (unless it
// is drawn in slices).
//
// A text longer than a part (partBytes) is drawn a slice at a time, each turn of the event loop
// drawing slices for a few milliseconds (as a stream grows), so the window keeps answering however
// long the text is; its text blocks are drawn a few paragraphs a view (slicePieceBytes), so a slice
// draws again only the view it ends in. A text longer than a person reads (shownBytes) shows
// its beginning, cut at a line end, and a "Show all" button under it; the button draws the rest in
// the same way. A streaming text shows no more than the beginning until it is whole.
//
// Paragraphs take the font and text colour of the surroundings (the message bubble sets them).
//
// Threads: the main thread only.
namespace tovin {

class MarkdownView final : public QWidget {
  public:
    static constexpr std::int64_t fadeLength = MarkdownFade::fadeLength;
    // The lead of text that is not streaming: no fade is ever drawn.
    static constexpr std::int64_t notStreaming = std::numeric_limits<std::int64_t>::max();
    // How much of a text shows before "Show all", and how much more each part of "Show all" adds:
    // some fifteen thousand words.
    static constexpr std::size_t shownBytes = 100'000;
    // A text longer than this is drawn in slices, a turn of the event loop at a time; a shorter
    // one at once.
    static constexpr std::size_t partBytes = 16'000;
    // One slice, and how long one turn goes on drawing slices: the window answers between turns
    // however long the text and however slow the machine.
    static constexpr std::size_t sliceBytes = 500;
    static constexpr std::chrono::milliseconds sliceTime{8};
    // How much of a text block drawn in slices one view holds (whole paragraphs, and the one that
    // passes it): few views for a long text, and little drawn again when a slice ends in one.
    static constexpr std::size_t slicePieceBytes = 2'000;

    // The beginning of `text` that shows until "Show all": all of it when it is no longer than
    // `bytes`, else cut after the last line end in its second half (or, with none, at a character
    // boundary).
    static std::string_view shownPart(std::string_view text, std::size_t bytes = shownBytes);

    // One block as drawn: the block and, on the last block of a text whose fade is not over, the
    // lead.
    struct BlockView {
        MarkdownBlock block;
        std::optional<std::int64_t> lead;

        friend bool operator==(const BlockView&, const BlockView&) = default;
    };

    explicit MarkdownView(QWidget* parent = nullptr);

    // `streaming`: the text is split afresh (it changes with every piece) and faded at `lead`;
    // otherwise it is split through the block cache and never fades, whatever the lead.
    void setText(std::string_view text, bool streaming = false, std::int64_t lead = notStreaming);
    // The same, keeping a text longer than shows by sharing it rather than copying it.
    void setText(std::shared_ptr<const std::string> text, bool streaming,
                 std::int64_t lead = notStreaming);
    // Gives the whole of a text given by its beginning alone; null when it is gone.
    using WholeText = std::function<std::shared_ptr<const std::string>()>;
    // A text longer than shows, given by the beginning that shows (shownPart of it) and how to
    // get the whole, which is asked for only when "Show all" is pressed: the whole is never held
    // here before. The drawing goes on from the beginning when the whole still begins with it,
    // else starts over. Not streaming.
    void setBeginning(std::string_view beginning, WholeText whole);

    // What a text becomes: its block views in order.
    static std::vector<BlockView> blockViews(std::string_view text, bool streaming,
                                             std::int64_t lead);

    // A table's grid of cell texts: the header, then each body row with exactly one cell per
    // header cell (missing cells empty, cells beyond the header's count left out).
    static std::vector<std::vector<std::string>> tableGrid(
        const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

    // The view drawn for block `index` now (for tests and for callers that look inside).
    QWidget* blockWidget(std::size_t index) const;
    // The paragraphs' views of block `index` while it is a text block drawn a paragraph a view
    // (streaming) or a few paragraphs a view (in slices), in order; none for any other block.
    std::vector<LinkText*> paragraphViews(std::size_t index) const;

    // "Show all", shown while part of the text is not (null until a text is cut); pressing it
    // shows the rest, a part a turn.
    QWidget* showAllButton() const { return showAll_; }
    // How many bytes of the text show now.
    std::size_t shownSize() const { return shown_.empty() ? 0 : shownLength_; }
    void showAll();
    std::size_t blockCount() const { return shown_.size(); }

    // A table view, cells drawn with markdownText: a semibold header, a medium first column,
    // dividers between rows.
    static QWidget* table(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows);

  private:
    class Paragraphs;

    QWidget* makeBlockWidget(const BlockView& view);
    // Shows `views` from block `from` on (those below it stay as they are) and, with `dropRest`,
    // drops the views after them.
    void showBlocks(std::vector<BlockView> views, std::size_t from, bool dropRest = true);
    // Puts `widget` in place of block `index`'s view, or after the last.
    void place(std::size_t index, QWidget* widget);
    void dropFrom(std::size_t count);
    void stream(std::string_view text, std::int64_t lead);
    // Draws the stream on towards streamTarget_ for one turn: at once when it is a few paragraphs
    // ahead at most, with its lead; else a slice at a time, unfaded, for sliceTime, and again in
    // the next turn while some is left. A long text shown at once (reduced motion) or a reveal
    // that jumps far never costs one turn more than a few slices.
    void catchUp();
    // Draws `text`, the stream's text grown, with the last block faded at `lead`.
    void drawStream(std::string_view text, std::int64_t lead);
    // Brings the views up to date with stream_, from the block `changed` (or the last of the
    // `before` shown) on, the last block faded at `lead`; views after the stream's blocks stay. A
    // text block is drawn a paragraph a view, or with `pieceBytes` paragraphs up to that many
    // bytes a view.
    void showStream(std::size_t before, std::size_t changed, std::int64_t lead,
                    std::size_t pieceBytes = 0);

    struct Shown {
        BlockView view;  // a paragraphs block's: its kind and lead, not its text
        QWidget* widget = nullptr;
        Paragraphs* paragraphs =
            nullptr;  // the widget, when it draws a text block a paragraph a view
    };

    // `owned`, when not null, holds `text`; `rest`, when not null, gives the whole of which `text`
    // is the beginning.
    void setText(std::string_view text, std::shared_ptr<const std::string> owned, bool streaming,
                 std::int64_t lead, WholeText rest = nullptr);
    // Draws slices of the text up to `target_` for one turn, and schedules the next turn while
    // some is left.
    void showMore();
    // Shows `text`, a beginning of the whole text that grows a part at a time, through stream_.
    void showCut(std::string_view text);
    // Where the part of `text` from `from` ends: `bytes` on, or at the last line end in the second
    // half of that, never inside a character, always after `from` (and at the end of the text).
    static std::size_t partEnd(std::string_view text, std::size_t from, std::size_t bytes);
    void showAllShown(bool shown);

    QVBoxLayout* column_;
    std::vector<Shown> shown_;
    MarkdownStream stream_;        // the text being streamed, split as it grows
    std::string streamText_;       // the text it was given, to tell another text from it grown
    std::string streamTarget_;     // the streaming text last set, that the stream draws on to
    std::int64_t streamLead_ = 0;  // and its lead
    bool catchingUp_ = false;      // a turn of catching up is scheduled
    QWidget* showAll_ = nullptr;
    // A text drawn in slices, or longer than shows and kept for "Show all"; null otherwise.
    std::shared_ptr<const std::string> whole_;
    // What gives the whole of a text whose beginning alone is in whole_, until "Show all".
    WholeText rest_;
    std::size_t shownLength_ = 0;
    std::size_t target_ = 0;  // how much of whole_ the slices go on to
    bool cut_ = false;        // whole_ is longer than shows until "Show all"
    bool drawing_ = false;    // a turn of slices is scheduled
    bool showingAll_ = false;
    bool streamKept_ = true;   // streamText_ is what the stream read (not a cut text's beginning)
    std::uint64_t texts_ = 0;  // texts set, so that a part of an earlier one is not shown
    // The text "Show all" showed whole, by its hash: the same text set again stays whole.
    std::optional<std::size_t> allShown_;
};

}  // namespace tovin
