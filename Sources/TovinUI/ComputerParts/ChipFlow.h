#pragma once

#include <optional>
#include <vector>

#include <QLayout>
#include <QRect>
#include <QSize>

namespace tovin {

// A layout that flows its items (chips) into rows: left to right, each at its ideal size (its
// size hint), a new row when the next would pass the width; chips in a row hang from its top and
// rows start at the left; `spacing` apart both ways. A chip wider than the width gets a row of
// its own and is not shrunk. Nothing is kept between passes.
//
// The rules are the statics, over the items' ideal sizes, so they can be tested without widgets.
//
// Threads: the main thread only.
class ChipFlow final : public QLayout {
  public:
    struct Row {
        std::vector<int> items;
        int width = 0;
        int height = 0;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The rows for an available width (none: unbounded, everything on one row).
    static std::vector<Row> rows(std::optional<int> width, const std::vector<QSize>& sizes,
                                 int spacing);
    // The size for a proposed width: that width (the widest row without one) by the rows'
    // heights and the spacings between them.
    static QSize measure(std::optional<int> width, const std::vector<QSize>& sizes, int spacing);
    // Where each item goes in `bounds`.
    static std::vector<QRect> place(const QRect& bounds, const std::vector<QSize>& sizes,
                                    int spacing);

    explicit ChipFlow(int spacing, QWidget* parent = nullptr);
    ~ChipFlow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSize> sizes() const;

    QList<QLayoutItem*> items_;
};

}  // namespace tovin
