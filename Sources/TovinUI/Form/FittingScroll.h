#pragma once

#include <QScrollArea>

namespace tovin {

// A scroll area for a column that is usually whole on screen but must scroll on a short one: it
// asks for its content's whole size (a plain scroll area asks for at most 24 lines' worth), yet
// lets its window shrink to `leastHeight`, and scrolls up and down only, its content as wide as
// the area. With `keepsEnd`, a content that grows or a window that shrinks keeps the bottom in
// view (as a page whose content sits at its bottom does) while the bottom was in view.
//
// Threads: the main thread only.
class FittingScroll final : public QScrollArea {
  public:
    explicit FittingScroll(QWidget* content, int leastHeight = 120, QWidget* parent = nullptr);

    // The height asked for beyond the content's own (a form that should be at least so tall).
    void setPreferredHeight(int height);
    void setKeepsEnd(bool keeps);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int leastHeight_;
    int preferredHeight_ = 0;
    bool keepsEnd_ = false;
    bool atEnd_ = true;
};

}  // namespace tovin
