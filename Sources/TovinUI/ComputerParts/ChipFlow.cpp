#include "TovinUI/ComputerParts/ChipFlow.h"

#include <QWidget>

#include <algorithm>

namespace tovin {

std::vector<ChipFlow::Row> ChipFlow::rows(std::optional<int> width, const std::vector<QSize>& sizes,
                                          int spacing) {
    std::vector<Row> result;
    Row current;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSize size = sizes[static_cast<std::size_t>(i)];
        if (current.items.empty()) {
            current.width = size.width();
        } else if (width && current.width + spacing + size.width() > *width) {
            result.push_back(std::move(current));
            current = Row{};
            current.width = size.width();
        } else {
            current.width += spacing + size.width();
        }
        current.items.push_back(i);
        current.height = std::max(current.height, size.height());
    }
    if (!current.items.empty()) {
        result.push_back(std::move(current));
    }
    return result;
}

QSize ChipFlow::measure(std::optional<int> width, const std::vector<QSize>& sizes, int spacing) {
    const std::vector<Row> flowed = rows(width, sizes, spacing);
    int height = 0;
    int widest = 0;
    for (const Row& row : flowed) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    if (!flowed.empty()) {
        height += spacing * (static_cast<int>(flowed.size()) - 1);
    }
    return QSize(width.value_or(widest), height);
}

std::vector<QRect> ChipFlow::place(const QRect& bounds, const std::vector<QSize>& sizes,
                                   int spacing) {
    std::vector<QRect> frames(sizes.size());
    int top = bounds.top();
    for (const Row& row : rows(bounds.width(), sizes, spacing)) {
        int left = bounds.left();
        for (const int index : row.items) {
            const QSize size = sizes[static_cast<std::size_t>(index)];
            frames[static_cast<std::size_t>(index)] = QRect(QPoint(left, top), size);
            left += size.width() + spacing;
        }
        top += row.height + spacing;
    }
    return frames;
}

ChipFlow::ChipFlow(int spacing, QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

ChipFlow::~ChipFlow() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void ChipFlow::addItem(QLayoutItem* item) {
    items_.append(item);
}

int ChipFlow::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* ChipFlow::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* ChipFlow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSize> ChipFlow::sizes() const {
    std::vector<QSize> measured;
    measured.reserve(static_cast<std::size_t>(items_.size()));
    for (QLayoutItem* item : items_) {
        // A hidden widget takes no place.
        measured.push_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    }
    return measured;
}

int ChipFlow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return measure(width - margins.left() - margins.right(), sizes(), spacing()).height() +
           margins.top() + margins.bottom();
}

QSize ChipFlow::sizeHint() const {
    const QMargins margins = contentsMargins();
    return measure(std::nullopt, sizes(), spacing()) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ChipFlow::minimumSize() const {
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ChipFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSize> measured = sizes();
    const std::vector<QRect> frames = place(contentsRect(), measured, spacing());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        items_.at(i)->setGeometry(frames[static_cast<std::size_t>(i)]);
    }
}

}  // namespace tovin
