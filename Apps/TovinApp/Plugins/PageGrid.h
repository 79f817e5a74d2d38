#pragma once

#include <QLayout>
#include <QList>

namespace tovin {

// The plugins page's grid: as many columns as the width holds, each at least 300 wide and all of
// equal width, 24 apart; rows 16 apart, each as tall as its tallest item; items at the top leading
// corner of their cell, as wide as the cell. Hidden items take no cell.
//
// Threads: the main thread only.
class PageGrid final : public QLayout {
  public:
    static constexpr int minimumColumn = 300;
    static constexpr int columnSpacing = 24;
    static constexpr int rowSpacing = 16;

    explicit PageGrid(QWidget* parent = nullptr);
    ~PageGrid() override;

    // The columns a width holds: at least one.
    static int columnsFor(int width);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

  private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
};

}  // namespace tovin
