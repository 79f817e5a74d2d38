#pragma once

#include <QPlainTextEdit>

namespace tovin {

// A plain text field without frame or background that grows with its text: a few lines high,
// then it scrolls. The subclass says how high in `fitHeight`, which runs on the main thread
// whenever the laid-out text, the width or the font changes.
class GrowingTextEdit : public QPlainTextEdit {
  public:
    explicit GrowingTextEdit(QWidget* parent = nullptr);

    virtual void fitHeight() = 0;

  protected:
    // The first `most` lines as laid out at the current width (wrapped ones counted, an empty
    // paragraph as one line): their height, how many they are, and whether more follow. An empty
    // field counts the lines of its placeholder as it draws them, wrapped, so that none is cut.
    struct Lines {
        double height = 0;
        int count = 0;
        bool more = false;
    };
    Lines firstLines(int most);

    // The scroll bar only once there is more than the field shows.
    void showScrollBar(bool more);

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

}  // namespace tovin
