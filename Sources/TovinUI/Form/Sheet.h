#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QPushButton;
class QVBoxLayout;

namespace tovin {

// A sheet: a small form over its window that takes the window's input until it closes
// (window-modal), of a fixed width, with 24 points of margin and 16 between its items. Escape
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
    QPushButton* confirmButton() const { return confirm_; }

    // What Return does wherever the focus is in the sheet (a focused button still answers its
    // own Return). Empty: the default.
    void setOnReturn(std::function<void()> onReturn) { onReturn_ = std::move(onReturn); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QVBoxLayout* column_;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::function<void()> onReturn_;
};

}  // namespace tovin
