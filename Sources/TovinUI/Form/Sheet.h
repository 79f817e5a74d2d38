#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tovin {

// A sheet: a small form over its window that takes the window's input until it closes
// (window-modal), of a fixed width, with 24 points of margin and 16 between its items. It opens as
// tall as its column needs, never taller than its screen has room for: there the column scrolls
// and the closing line stays in view. Escape
// is "Cancel" (the dialog is rejected); Return runs the sheet's Return action, which by default
// clicks the confirming (default) button while that is enabled. A sheet stores nothing itself:
// its opener gives it one action for its result. Open it with `open()`; it deletes itself when
// closed unless the opener says otherwise.
//
// Threads: the main thread only.
class Sheet : public QDialog {
  public:
    Sheet(QWidget* parent, int width);

    QVBoxLayout* column() const { return column_; }

    // The closing line: `leading` (a link, or nothing), a flexible space, the cancel button and
    // the confirming button, which is the default. Returns the confirming button.
    QPushButton* addButtons(const QString& cancel, const QString& confirm,
                            QWidget* leading = nullptr);
    QPushButton* cancelButton() const { return cancel_; }
    // The closing line's layout (null before addButtons): the leading item is its first.
    QHBoxLayout* closingLine() const { return line_; }
    QPushButton* confirmButton() const { return confirm_; }

    // The height the sheet opens at where the screen has room, when its column needs less.
    void setPreferredHeight(int height) { preferredHeight_ = height; }

    // What Return does wherever the focus is in the sheet (a focused button still answers its
    // own Return). Empty: the default.
    void setOnReturn(std::function<void()> onReturn) { onReturn_ = std::move(onReturn); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QVBoxLayout* outer_;
    QVBoxLayout* column_;
    QHBoxLayout* line_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::function<void()> onReturn_;
    int preferredHeight_ = 0;
};

}  // namespace tovin
