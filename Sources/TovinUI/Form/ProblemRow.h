#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tovin {

// A failure told where it happened (in a sheet, under a field): "exclamationmark.triangle.fill"
// and the sentence in the failure colour and the status font. Hidden while its text is empty.
// The text is plain text.
//
// Threads: the main thread only.
class ProblemRow final : public QWidget {
  public:
    explicit ProblemRow(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

  private:
    void redraw();

    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace tovin
