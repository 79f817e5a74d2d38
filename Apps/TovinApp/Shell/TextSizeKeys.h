#pragma once

#include <QObject>

namespace tovin {

class TextSize;

// Ctrl+= enlarges the text like Ctrl++: one filter on the application's events sees every key
// press of every window of the app. Only exactly Ctrl with "=" grows the text, and that press is
// swallowed (also at the largest size); Shift+Ctrl+=, Alt+Ctrl+= and the rest are passed on.
//
// Threads: the main thread only.
class TextSizeKeys final : public QObject {
  public:
    explicit TextSizeKeys(TextSize& textSize, QObject* parent = nullptr);

    // Installs the app's one filter over the shared text size, once per process; later calls do
    // nothing. Needs the QApplication.
    static void install();
    static bool installed();

    // Swallows exactly Ctrl+= after growing the text; passes everything else on.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TextSize& textSize_;
};

}  // namespace tovin
