#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QFont>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include "TovinUI/Accessible.h"

namespace tovin {

class CommandText;

// One shell command the assistant ran, on a card of radius 8: "$ <command>" (in the failure
// colour when it failed), and below it the output, at most 12 lines after wrapping, the twelfth
// ending in "…" when more follows. Both are shown verbatim and can be selected and copied. Only
// a screenful of the output is ever laid out, so a megabyte of output costs what a short one
// does. Read as one element with both texts.
//
// The host (the computer panel's commands list) passes the command, its output and whether it
// failed; the card copies what it shows.
//
// Threads: the main thread only.
class CommandCard final : public QWidget, public AccessibleElement {
  public:
    static constexpr int maxOutputLines = 12;

    // The start of `output` that can reach the screen when lines hold at most `columns`
    // characters: the first 13 lines (a single line break at the very end starts no line), each
    // cut to what 12 wrapped lines can hold; `more` when anything was left out.
    struct Prefix {
        QString text;
        bool more = false;
    };
    static Prefix boundedPrefix(std::string_view output, int columns);

    // The output as shown in `width` pixels of `font`, wrapped at word boundaries or anywhere:
    // its first 12 lines, the twelfth ending in "…" when anything follows.
    static QString shownOutput(std::string_view output, const QFont& font, int width);

    CommandCard(std::string command, std::string output, bool failed, QWidget* parent = nullptr);

    const std::string& command() const { return command_; }
    bool failed() const { return failed_; }
    CommandText* commandView() const { return commandView_; }
    // None when the output is empty.
    CommandText* outputView() const { return outputView_; }

    QString accessibleLabel() const override;

  private:
    std::string command_;
    std::string output_;
    bool failed_;
    CommandText* commandView_;
    CommandText* outputView_ = nullptr;
};

// A block of plain text that wraps at word boundaries or anywhere, can be selected and copied,
// and is as high as its text in the width it is given. `textFor` gives the text to show in a
// font and width (the command card cuts the output to fit).
class CommandText final : public QTextEdit {
  public:
    using TextFor = std::function<QString(const QFont& font, int width)>;

    CommandText(TextFor textFor, QWidget* parent);

    // The text shown now.
    QString text() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The card never scrolls: the wheel goes to what holds it.
    void wheelEvent(QWheelEvent* event) override;

  private:
    void refresh();

    TextFor textFor_;
};

}  // namespace tovin
