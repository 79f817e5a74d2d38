#pragma once

#include <cstdint>
#include <limits>
#include <optional>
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
// are not clickable. Once the reply stops streaming, each text block is one view again.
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

    // What a text becomes: its block views in order.
    static std::vector<BlockView> blockViews(std::string_view text, bool streaming,
                                             std::int64_t lead);

    // A table's grid of cell texts: the header, then each body row with exactly one cell per
    // header cell (missing cells empty, cells beyond the header's count left out).
    static std::vector<std::vector<std::string>> tableGrid(
        const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

    // The view drawn for block `index` now (for tests and for callers that look inside).
    QWidget* blockWidget(std::size_t index) const;
    // The paragraphs' views of block `index` while it is a streaming text block, in order; none
    // for any other block.
    std::vector<LinkText*> paragraphViews(std::size_t index) const;
    std::size_t blockCount() const { return shown_.size(); }

    // A table view, cells drawn with markdownText: a semibold header, a medium first column,
    // dividers between rows.
    static QWidget* table(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows);

  private:
    class Paragraphs;

    QWidget* makeBlockWidget(const BlockView& view);
    // Shows `views` from block `from` on (those below it stay as they are) and drops the rest.
    void showBlocks(std::vector<BlockView> views, std::size_t from);
    // Puts `widget` in place of block `index`'s view, or after the last.
    void place(std::size_t index, QWidget* widget);
    void dropFrom(std::size_t count);
    void stream(std::string_view text, std::int64_t lead);

    struct Shown {
        BlockView view;  // a streaming text block's: its kind and lead, not its text
        QWidget* widget = nullptr;
        Paragraphs* paragraphs = nullptr;  // the widget, when it draws a streaming text block
    };

    QVBoxLayout* column_;
    std::vector<Shown> shown_;
    MarkdownStream stream_;   // the text being streamed, split as it grows
    std::string streamText_;  // the text it was given, to tell another text from it grown
};

}  // namespace tovin
