#include "TovinApp/Plugins/PageGrid.h"

#include <QWidget>

#include <algorithm>

namespace tovin {

PageGrid::PageGrid(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

PageGrid::~PageGrid() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

int PageGrid::columnsFor(int width) {
    return std::max(1, (width + columnSpacing) / (minimumColumn + columnSpacing));
}

void PageGrid::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* PageGrid::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* PageGrid::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    invalidate();
    return items_.takeAt(index);
}

QSize PageGrid::sizeHint() const {
    return {minimumColumn, heightForWidth(minimumColumn)};
}

QSize PageGrid::minimumSize() const {
    return {minimumColumn, 0};
}

int PageGrid::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void PageGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int PageGrid::arrange(const QRect& rect, bool apply) const {
    const int columns = columnsFor(rect.width());
    const int cell = std::max(1, (rect.width() - (columns - 1) * columnSpacing) / columns);
    int top = rect.y();
    int column = 0;
    int rowHeight = 0;
    std::vector<QLayoutItem*> row;
    const auto place = [&] {
        for (std::size_t i = 0; i < row.size(); ++i) {
            QLayoutItem* item = row[i];
            const int x = rect.x() + static_cast<int>(i) * (cell + columnSpacing);
            const int height =
                item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
            if (apply) {
                item->setGeometry(QRect(x, top, cell, height));
            }
        }
    };
    bool any = false;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const int height =
            item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
        row.push_back(item);
        rowHeight = std::max(rowHeight, height);
        any = true;
        if (++column == columns) {
            place();
            top += rowHeight + rowSpacing;
            row.clear();
            column = 0;
            rowHeight = 0;
        }
    }
    if (!row.empty()) {
        place();
        top += rowHeight;
    } else if (any) {
        top -= rowSpacing;
    }
    return top - rect.y();
}

}  // namespace tovin
