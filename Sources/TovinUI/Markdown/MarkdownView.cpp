#include "TovinUI/Markdown/MarkdownView.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "TovinCore/Trace/Trace.h"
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

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kBlockSpacing);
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
    if (!streaming) {
        stream_ = MarkdownStream();
        showBlocks(blockViews(text, false, lead), 0);
        return;
    }
    const std::size_t changed = stream_.update(text);
    // The last block shown may lose its lead to a new one after it.
    const std::size_t from = std::min(changed, shown_.empty() ? 0 : shown_.size() - 1);
    std::vector<BlockView> views;
    views.reserve(stream_.size() - std::min(from, stream_.size()));
    for (std::size_t i = from; i < stream_.size(); ++i) {
        views.push_back(BlockView{stream_[i], MarkdownFade::blockLead(i, stream_.size(), lead)});
    }
    showBlocks(std::move(views), from);
}

void MarkdownView::showBlocks(std::vector<BlockView> views, std::size_t from) {
    for (std::size_t v = 0; v < views.size(); ++v) {
        const std::size_t i = from + v;
        if (i < shown_.size()) {
            if (shown_[i].view == views[v]) {
                continue;
            }
            QWidget* old = shown_[i].widget;
            QWidget* made = makeBlockWidget(views[v]);
            delete column_->replaceWidget(old, made);
            // The old view may be the one handling the event that brought this text.
            old->hide();
            old->deleteLater();
            shown_[i] = Shown{std::move(views[v]), made};
        } else {
            QWidget* made = makeBlockWidget(views[v]);
            column_->addWidget(made);
            shown_.push_back(Shown{std::move(views[v]), made});
        }
    }
    while (shown_.size() > from + views.size()) {
        QWidget* old = shown_.back().widget;
        column_->removeWidget(old);
        old->hide();
        old->deleteLater();
        shown_.pop_back();
    }
    updateGeometry();
}

QWidget* MarkdownView::blockWidget(std::size_t index) const {
    return index < shown_.size() ? shown_[index].widget : nullptr;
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
