#include "TovinUI/Markdown/MarkdownView.h"

#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinUI/Markdown/CodeBlockView.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Markdown/MarkdownCache.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr int kBlockSpacing = 12;
constexpr int kTableColumnSpacing = 16;
constexpr int kTableRowSpacing = 8;
constexpr int kTableMargin = 4;

// A line across the table's grid that takes the grid's width and never widens it.
class TableDivider final : public QWidget {
  public:
    TableDivider() {
        setObjectName(QStringLiteral("tableDivider"));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(1);
        followStyle(this, [this] { update(); });
    }
    QSize sizeHint() const override { return QSize(0, 1); }
    QSize minimumSizeHint() const override { return QSize(0, 1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), qColor(Palette::separator()));
    }
};

QWidget* weighted(LinkText* cell, QFont::Weight weight) {
    // Only the weight is set, so the size still follows the table's font.
    QFont font;
    font.setWeight(weight);
    cell->setFont(font);
    return cell;
}

}  // namespace

// A streaming text block, a view per paragraph: the block's text split where a line feed is
// followed by another (the blank lines go to the start of the next paragraph, so the lines stand
// where one view would put them), each paragraph's inline marks read by themselves.
class MarkdownView::Paragraphs final : public QWidget {
  public:
    Paragraphs() {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
    }

    const std::string& text() const { return text_; }

    std::vector<LinkText*> views() const {
        std::vector<LinkText*> views;
        for (const Piece& piece : pieces_) {
            views.push_back(piece.view);
        }
        return views;
    }

    // Shows `text` with the block's lead; its first `kept` bytes are those of the text shown
    // before, and the paragraphs that lie in them stay as they are. With `pieceBytes`, a view
    // holds paragraphs up to that many bytes and the one that passes it, so a long text makes few
    // views.
    void show(std::string_view text, std::optional<std::int64_t> lead, std::size_t kept,
              std::size_t pieceBytes = 0) {
        kept = std::min({kept, text_.size(), text.size()});
        text_.resize(kept);
        text_.append(text.substr(kept));
        // The first paragraph to split and draw again: the first not kept whole with the line
        // feed after it.
        // Found by halving, not by walking: a text drawn in slices has many paragraphs.
        const auto beforeLast = pieces_.empty() ? pieces_.begin() : pieces_.end() - 1;
        std::size_t first = static_cast<std::size_t>(
            std::partition_point(pieces_.begin(), beforeLast,
                                 [&](const Piece& each) { return each.end + 2 <= kept; }) -
            pieces_.begin());
        std::size_t start = pieces_.empty() ? 0 : pieces_[first].start;
        std::vector<Piece> drawn(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                                 pieces_.end());
        pieces_.resize(first);
        // A paragraph begins with the rest of the blank lines before it.
        for (std::size_t from = std::min(text_.find_first_not_of('\n', start), text_.size());;) {
            const std::size_t blank = text_.find("\n\n", std::max(from, start + pieceBytes));
            Piece split;
            split.start = start;
            split.end = blank == std::string::npos ? text_.size() : blank;
            pieces_.push_back(split);
            if (blank == std::string::npos) {
                break;
            }
            start = blank + 1;
            from = text_.find_first_not_of('\n', blank);
            if (from == std::string::npos) {
                from = text_.size();
            }
        }
        // The fade: the last paragraph has the block's lead, and the ones before it as far as the
        // faded characters reach (a paragraph's k-th character from the block's end, counting the
        // line feed between, is at lead + k); a kept paragraph it reaches or leaves is drawn again.
        std::size_t redraw = first;
        std::optional<std::int64_t> next = lead;
        for (std::size_t i = pieces_.size(); i-- > 0;) {
            const bool faded = pieces_[i].lead.has_value();
            pieces_[i].lead = next;
            if (i < first) {
                if (!next && !faded) {
                    break;
                }
                redraw = i;
            }
            if (!next || *next >= MarkdownFade::fadeLength - 1) {
                next.reset();
                continue;
            }
            next = std::max<std::int64_t>(*next, 0) +
                   static_cast<std::int64_t>(text::characterCount(piece(i))) + 1;
        }
        for (std::size_t i = redraw; i < pieces_.size(); ++i) {
            if (i >= first) {
                const std::size_t reused = i - first;
                pieces_[i].view = reused < drawn.size() ? drawn[reused].view : nullptr;
            }
            draw(i);
        }
        for (std::size_t extra = pieces_.size() - first; extra < drawn.size(); ++extra) {
            column_->removeWidget(drawn[extra].view);
            drawn[extra].view->hide();
            drawn[extra].view->deleteLater();
        }
        updateGeometry();
    }

  private:
    struct Piece {
        std::size_t start = 0;
        std::size_t end = 0;
        std::optional<std::int64_t> lead;
        LinkText* view = nullptr;
    };

    std::string_view piece(std::size_t index) const {
        return std::string_view(text_).substr(pieces_[index].start,
                                              pieces_[index].end - pieces_[index].start);
    }

    void draw(std::size_t index) {
        Piece& piece = pieces_[index];
        const std::optional<std::int64_t> lead = piece.lead;
        const auto runs = MarkdownCache::inlines(this->piece(index), !lead);
        const bool linkView = !lead && InlineMarkdown::hasLinks(*runs);
        const LinkText::Options options{linkView, !lead};
        if (piece.view == nullptr) {
            piece.view = new LinkText(options);
            column_->addWidget(piece.view);
            // Shown now rather than by the layout's queued call, so that what showing it costs
            // (a layout pass over the paragraphs) is paid in the turn that drew it.
            piece.view->show();
        }
        piece.view->setOptions(options);
        piece.view->setRuns(linkView ? *runs : MarkdownFade::fading(*runs, lead));
    }

    QVBoxLayout* column_;
    std::string text_;
    std::vector<Piece> pieces_;
};

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(kBlockSpacing);
    column_ = new QVBoxLayout;
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kBlockSpacing);
    outer->addLayout(column_);
}

void MarkdownView::showAllShown(bool shown) {
    if (!shown) {
        if (showAll_ != nullptr) {
            showAll_->hide();
        }
        return;
    }
    // Made the first time a text is cut: most views never need it.
    if (showAll_ == nullptr) {
        auto* button = new QPushButton(QString::fromStdString(loc("Show all")));
        button->setObjectName(QStringLiteral("markdownShowAll"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this] { showAll(); });
        followStyle(button, [button] { setTextColor(button, qColor(Palette::accent())); });
        showAll_ = button;
        layout()->addWidget(button);
        layout()->setAlignment(button, Qt::AlignLeft);
    }
    showAll_->show();
}

std::size_t MarkdownView::partEnd(std::string_view text, std::size_t from, std::size_t bytes) {
    if (text.size() - from <= bytes) {
        return text.size();
    }
    const std::size_t limit = from + bytes;
    const std::size_t lineEnd = text.rfind('\n', limit);
    if (lineEnd != std::string_view::npos && lineEnd >= from + bytes / 2 && lineEnd > from) {
        return lineEnd;
    }
    std::size_t cut = limit;
    while (cut > from + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a character
    }
    return cut;
}

std::string_view MarkdownView::shownPart(std::string_view text, std::size_t bytes) {
    return text.substr(0, partEnd(text, 0, bytes));
}

void MarkdownView::showAll() {
    if (rest_) {
        const std::shared_ptr<const std::string> whole = std::exchange(rest_, nullptr)();
        if (whole == nullptr) {
            cut_ = false;
            showAllShown(false);
            return;
        }
        if (whole_ != nullptr && whole->starts_with(*whole_)) {
            // The slices go on from what shows.
            whole_ = whole;
        } else {
            setText(*whole, whole, false, notStreaming);
        }
    }
    if (whole_ == nullptr || showingAll_ || !cut_) {
        return;
    }
    showingAll_ = true;
    target_ = whole_->size();
    showAllShown(false);
    if (!drawing_) {
        showMore();
    }
}

void MarkdownView::showMore() {
    drawing_ = false;
    const std::string_view target = std::string_view(*whole_).substr(0, target_);
    const auto until = std::chrono::steady_clock::now() + sliceTime;
    do {
        shownLength_ = partEnd(target, shownLength_, sliceBytes);
        showCut(target.substr(0, shownLength_));
    } while (shownLength_ < target_ && std::chrono::steady_clock::now() < until);
    if (shownLength_ < target_) {
        drawing_ = true;
        QTimer::singleShot(0, this, [this, text = texts_] {
            if (text == texts_ && drawing_) {
                showMore();
            }
        });
        return;
    }
    dropFrom(stream_.size());
    // A beginning whose whole comes on "Show all" stays, for the slices to go on from.
    if (shownLength_ == whole_->size() && !rest_) {
        if (cut_) {
            allShown_ = std::hash<std::string_view>{}(*whole_);
        }
        whole_.reset();
        stream_.reset();
        showingAll_ = false;
        cut_ = false;
    }
}

void MarkdownView::showCut(std::string_view text) {
    // Split as a stream grows, so that a part costs only what it adds: the blocks before the last
    // one shown keep their views, new ones are added after them, and a text block is drawn a few
    // paragraphs a view, so a slice draws again only its last view, not the whole block so far.
    // The views of an earlier text after these stay until the slices reach them.
    const std::size_t before = shown_.size();
    const std::size_t changed = stream_.update(text);
    showStream(before, changed, notStreaming, slicePieceBytes);
}

std::vector<MarkdownView::BlockView> MarkdownView::blockViews(std::string_view text, bool streaming,
                                                              std::int64_t lead) {
    const std::shared_ptr<const std::vector<MarkdownBlock>> cached =
        streaming ? nullptr : MarkdownCache::blocks(text);
    std::vector<MarkdownBlock> split =
        streaming ? MarkdownBlocks::split(text) : std::vector<MarkdownBlock>{};
    const std::vector<MarkdownBlock>& blocks = streaming ? split : *cached;
    const std::int64_t effective = streaming ? lead : notStreaming;
    std::vector<BlockView> views;
    views.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        views.push_back(BlockView{blocks[i], MarkdownFade::blockLead(i, blocks.size(), effective)});
    }
    return views;
}

void MarkdownView::setText(std::string_view text, bool streaming, std::int64_t lead) {
    setText(text, nullptr, streaming, lead);
}

void MarkdownView::setText(std::shared_ptr<const std::string> text, bool streaming,
                           std::int64_t lead) {
    const std::string_view view = text != nullptr ? std::string_view(*text) : std::string_view();
    setText(view, std::move(text), streaming, lead);
}

void MarkdownView::setBeginning(std::string_view beginning, WholeText whole) {
    if (rest_ && whole_ != nullptr && *whole_ == beginning) {
        rest_ = std::move(whole);
        return;  // drawn, or being drawn, already
    }
    setText(beginning, nullptr, false, notStreaming, std::move(whole));
}

void MarkdownView::setText(std::string_view text, std::shared_ptr<const std::string> owned,
                           bool streaming, std::int64_t lead, WholeText rest) {
    rest_ = streaming ? nullptr : std::move(rest);
    if (!rest_ && allShown_ && !streaming && text.size() > shownBytes &&
        std::hash<std::string_view>{}(text) == *allShown_) {
        return;  // shown whole already
    }
    if (!rest_ && !streaming && whole_ != nullptr && *whole_ == text) {
        return;  // being drawn, or kept for "Show all", already
    }
    allShown_.reset();
    const std::string_view shown = shownPart(text);
    shownLength_ = shown.size();
    showingAll_ = false;
    drawing_ = false;
    ++texts_;
    // A text longer than one part is drawn a slice at a time, and the rest of a cut one waits for
    // "Show all" (shared with the caller where it can be, never copied twice); a streaming text
    // shows its beginning.
    cut_ = !streaming && (shown.size() < text.size() || rest_);
    // A beginning given without its whole is drawn in slices whatever its length, so that "Show
    // all" goes on from it.
    if (!streaming && (text.size() > partBytes || rest_)) {
        whole_ = owned != nullptr ? std::move(owned) : std::make_shared<const std::string>(text);
    } else {
        whole_.reset();
    }
    showAllShown(cut_);
    if (!streaming) {
        stream_.reset();
        streamText_.clear();
        streamTarget_.clear();
        catchingUp_ = false;
        if (whole_ != nullptr) {
            // The stream now holds the text drawn in slices, not one being streamed; the first
            // slice is drawn now, the rest in the next turns of the event loop.
            streamKept_ = false;
            target_ = shown.size();
            shownLength_ = 0;
            showMore();
        } else {
            streamKept_ = true;
            showBlocks(blockViews(shown, false, lead), 0);
        }
        return;
    }
    stream(shown, lead);
}

void MarkdownView::stream(std::string_view text, std::int64_t lead) {
    // The stream reads only what is new; another text than the last one grown starts it over.
    if (!streamKept_ || !text.starts_with(streamText_)) {
        stream_.reset();
        streamText_.clear();
    }
    streamKept_ = true;
    streamTarget_.assign(text);
    streamLead_ = lead;
    catchUp();
}

void MarkdownView::catchUp() {
    catchingUp_ = false;
    const auto until = std::chrono::steady_clock::now() + sliceTime;
    do {
        const std::string_view target = streamTarget_;
        if (target.size() - streamText_.size() <= 2 * slicePieceBytes) {
            drawStream(target, streamLead_);
            return;
        }
        drawStream(target.substr(0, partEnd(target, streamText_.size(), sliceBytes)), notStreaming);
    } while (std::chrono::steady_clock::now() < until);
    catchingUp_ = true;
    QTimer::singleShot(0, this, [this, text = texts_] {
        if (text == texts_ && catchingUp_) {
            catchUp();
        }
    });
}

void MarkdownView::drawStream(std::string_view text, std::int64_t lead) {
    streamText_.append(text.substr(streamText_.size()));
    const std::size_t before = shown_.size();
    const std::size_t changed = stream_.update(text);
    // Past its first few paragraphs a stream holds a few paragraphs a view, as a text drawn in
    // slices does: a view for each would cost the window its time and its memory.
    showStream(before, changed, lead, text.size() > 2 * slicePieceBytes ? slicePieceBytes : 0);
    dropFrom(stream_.size());
}

void MarkdownView::showStream(std::size_t before, std::size_t changed, std::int64_t lead,
                              std::size_t pieceBytes) {
    const std::size_t count = stream_.size();
    // The last block shown may lose its lead to a new one after it.
    for (std::size_t i = std::min(changed, before == 0 ? 0 : before - 1); i < count; ++i) {
        const MarkdownBlock& block = stream_[i];
        const std::optional<std::int64_t> blockLead = MarkdownFade::blockLead(i, count, lead);
        if (block.kind == MarkdownBlock::Kind::text) {
            Paragraphs* paragraphs = i < shown_.size() ? shown_[i].paragraphs : nullptr;
            std::size_t kept = 0;
            if (paragraphs == nullptr) {
                paragraphs = new Paragraphs;
                place(i, paragraphs);
                shown_[i].paragraphs = paragraphs;
            } else if (i + 1 == count && count == before && stream_.lastKept() > 0) {
                kept = stream_.lastKept();
            } else {
                const std::string& shownText = paragraphs->text();
                kept = static_cast<std::size_t>(
                    std::mismatch(shownText.begin(),
                                  shownText.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                          shownText.size(), block.text.size())),
                                  block.text.begin())
                        .first -
                    shownText.begin());
            }
            paragraphs->show(block.text, blockLead, kept, pieceBytes);
            shown_[i].view = BlockView{MarkdownBlock::paragraph({}), blockLead};
            continue;
        }
        BlockView view{block, blockLead};
        if (i < shown_.size() && shown_[i].paragraphs == nullptr && shown_[i].view == view) {
            continue;
        }
        place(i, makeBlockWidget(view));
        shown_[i].view = std::move(view);
    }
    updateGeometry();
}

void MarkdownView::place(std::size_t index, QWidget* widget) {
    if (index < shown_.size()) {
        QWidget* old = shown_[index].widget;
        delete column_->replaceWidget(old, widget);
        // The old view may be the one handling the event that brought this text.
        old->hide();
        old->deleteLater();
        shown_[index] = Shown{{}, widget, nullptr};
    } else {
        column_->addWidget(widget);
        shown_.push_back(Shown{{}, widget, nullptr});
    }
}

void MarkdownView::dropFrom(std::size_t count) {
    while (shown_.size() > count) {
        QWidget* old = shown_.back().widget;
        column_->removeWidget(old);
        old->hide();
        old->deleteLater();
        shown_.pop_back();
    }
}

void MarkdownView::showBlocks(std::vector<BlockView> views, std::size_t from, bool dropRest) {
    for (std::size_t v = 0; v < views.size(); ++v) {
        const std::size_t i = from + v;
        if (i < shown_.size() && shown_[i].paragraphs == nullptr && shown_[i].view == views[v]) {
            continue;
        }
        place(i, makeBlockWidget(views[v]));
        shown_[i].view = std::move(views[v]);
    }
    if (dropRest) {
        dropFrom(from + views.size());
    }
    updateGeometry();
}

QWidget* MarkdownView::blockWidget(std::size_t index) const {
    return index < shown_.size() ? shown_[index].widget : nullptr;
}

std::vector<LinkText*> MarkdownView::paragraphViews(std::size_t index) const {
    return index < shown_.size() && shown_[index].paragraphs != nullptr
               ? shown_[index].paragraphs->views()
               : std::vector<LinkText*>{};
}

QWidget* MarkdownView::makeBlockWidget(const BlockView& view) {
    Trace::count("MarkdownBlock");
    const MarkdownBlock& block = view.block;
    switch (block.kind) {
        case MarkdownBlock::Kind::text: {
            const auto runs = MarkdownCache::inlines(block.text, !view.lead);
            if (!view.lead && InlineMarkdown::hasLinks(*runs)) {
                auto* link = new LinkText(LinkText::Options{true, true});
                link->setRuns(*runs);
                return link;
            }
            auto* text = new LinkText(LinkText::Options{false, !view.lead});
            text->setRuns(MarkdownFade::fading(*runs, view.lead));
            return text;
        }
        case MarkdownBlock::Kind::heading: {
            const auto runs = MarkdownCache::inlines(block.text, !view.lead);
            auto* heading = new LinkText(LinkText::Options{false, !view.lead});
            followStyle(heading, [heading] { heading->setFont(qFont(Typography::headline())); });
            heading->setRuns(MarkdownFade::fading(*runs, view.lead));
            return heading;
        }
        case MarkdownBlock::Kind::table: {
            auto* holder = new QWidget;
            auto* margins = new QVBoxLayout(holder);
            margins->setContentsMargins(0, kTableMargin, 0, kTableMargin);
            margins->addWidget(table(block.header, block.rows));
            return holder;
        }
        case MarkdownBlock::Kind::code:
            return new CodeBlockView(block.language, block.text);
    }
    return new QWidget;
}

std::vector<std::vector<std::string>> MarkdownView::tableGrid(
    const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<std::string>> grid;
    grid.reserve(rows.size() + 1);
    grid.push_back(header);
    for (const std::vector<std::string>& row : rows) {
        std::vector<std::string> cells(header.size());
        for (std::size_t c = 0; c < header.size() && c < row.size(); ++c) {
            cells[c] = row[c];
        }
        grid.push_back(std::move(cells));
    }
    return grid;
}

QWidget* MarkdownView::table(const std::vector<std::string>& header,
                             const std::vector<std::vector<std::string>>& rows) {
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kTableColumnSpacing);
    grid->setVerticalSpacing(kTableRowSpacing);
    const std::vector<std::vector<std::string>> cells = tableGrid(header, rows);
    const int columns = static_cast<int>(header.size());
    int gridRow = 0;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        if (r >= 2) {
            // Between body rows, never after the last.
            grid->addWidget(new TableDivider, gridRow++, 0, 1, columns);
        }
        for (int c = 0; c < columns; ++c) {
            const QFont::Weight weight = r == 0   ? QFont::DemiBold
                                         : c == 0 ? QFont::Medium
                                                  : QFont::Normal;
            grid->addWidget(weighted(markdownText(cells[r][static_cast<std::size_t>(c)]), weight),
                            gridRow, c, Qt::AlignTop);
        }
        ++gridRow;
        if (r == 0) {
            grid->addWidget(new TableDivider, gridRow++, 0, 1, columns);
        }
    }
    // The columns take their cells' width; the rest of the line stays empty.
    grid->setColumnStretch(columns, 1);
    return table;
}

}  // namespace tovin
