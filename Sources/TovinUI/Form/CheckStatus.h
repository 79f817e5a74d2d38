#pragma once

#include <QWidget>

#include "TovinUI/Form/CheckState.h"

class QLabel;

namespace tovin {

// The status of a check as a line: nothing while idle; the running text in the secondary
// colour; a success with "checkmark.circle.fill" in the success colour; a failure with
// "exclamationmark.triangle.fill" in the failure colour. Texts are shown as plain text (a
// server's words may be anything).
//
// Threads: the main thread only.
class CheckStatus final : public QWidget {
  public:
    explicit CheckStatus(QWidget* parent = nullptr);

    void set(const CheckState& state);
    const CheckState& state() const { return state_; }
    QLabel* textLabel() const { return text_; }
    QLabel* symbolLabel() const { return symbol_; }

  private:
    void redraw();

    CheckState state_;
    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace tovin
