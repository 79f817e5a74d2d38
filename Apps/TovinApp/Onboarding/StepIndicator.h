#pragma once

#include <QWidget>

namespace tovin {

// The row of page marks above the welcome window's pages: one capsule per page, coloured up to
// and including the page on screen, quiet after it. To a screen reader it is one element,
// "Step 2 of 4".
//
// Threads: the main thread only.
class StepIndicator final : public QWidget {
  public:
    StepIndicator(int current, int total, QWidget* parent = nullptr);

    void setCurrent(int current);
    int current() const { return current_; }
    int total() const { return total_; }
    // Whether the mark of page `index` (from 0) is coloured.
    bool isLit(int index) const { return index <= current_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int current_;
    int total_;
};

}  // namespace tovin
