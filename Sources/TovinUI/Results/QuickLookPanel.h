#pragma once

#include <functional>

#include <QWidget>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

class QuickLookView;

// A small window with the quick look of one file, opened by Space on a result or a preview
// button. Space and Escape close it; it deletes itself when closed and tells `onClosed` first.
//
// Threads: the main thread only.
class QuickLookPanel final : public QWidget {
  public:
    QuickLookPanel(const Url& file, std::function<void()> onClosed, QWidget* parent = nullptr);
    ~QuickLookPanel() override;

    QuickLookView* view() const { return view_; }

    // Opens a panel on the file over `parent`'s window.
    static QuickLookPanel* present(const Url& file, std::function<void()> onClosed,
                                   QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QuickLookView* view_;
    std::function<void()> onClosed_;
};

}  // namespace tovin
