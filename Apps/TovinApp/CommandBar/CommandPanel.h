#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "TovinApp/CommandBar/BarPlacement.h"
#include "TovinApp/CommandBar/CommandBarController.h"

#include <QFileDialog>

namespace tovin {

class CommandBarView;

// The main window as the bar's placement sees it: none unless it is visible and not minimised.
// Its screen's available area, else the primary screen's.
std::optional<BarMainWindow> barMainWindow(const QWidget* window);

// The quick-entry bar's window: frameless, on top of other windows, on every workspace, not in the
// task bar, and as large as the bar's content asks. It takes the keyboard when shown (an X11
// window gets typing only while it is the active one). Keys pressed anywhere in it go first to
// the controller; Escape that reaches the window itself is the cancel action, and losing the
// active state is the resign action. Dragging its background moves it. Without a compositor the
// corners cannot be see-through, so it fills its background and draws a 1-point outline in place
// of a shadow.
//
// Threads: the main thread only.
class CommandPanel final : public QWidget, public CommandBarWindow {
  public:
    // `mainWindow` finds the app's main window (none when it is not open).
    CommandPanel(CommandBarController& controller, CommandBarController::WindowActions actions,
                 std::function<QWidget*()> mainWindow, std::function<void()> openSoundSettings);
    ~CommandPanel() override;

    // The controller's default window maker for the app: a panel over `mainWindow`.
    static CommandBarController::MakeWindow maker(std::function<QWidget*()> mainWindow,
                                                  std::function<void()> openSoundSettings);

    void position(const std::optional<BarRect>& detail) override;
    void present() override;
    void orderOut() override;
    void layOut() override;
    void displayNow() override;
    void chooseFiles(std::function<void(std::optional<std::vector<Url>>)> done) override;

    CommandBarView* view() const { return view_; }
    bool composited() const { return composited_; }
    QFileDialog* chooser() const { return chooser_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void joinEveryWorkspace();
    void askToBeActive();

    CommandBarController::WindowActions actions_;
    std::function<QWidget*()> mainWindow_;
    CommandBarView* view_ = nullptr;
    bool composited_ = false;
    QPointer<QFileDialog> chooser_;
};

}  // namespace tovin
