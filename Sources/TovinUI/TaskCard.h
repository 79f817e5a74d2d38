#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

#include "TovinCore/Task/TovinTask.h"
#include "TovinUI/Accessible.h"

class QPushButton;

namespace tovin {

class LiveScreen;
class StateSymbol;
class TextLine;

// The compact card of one task in the menu-bar window, 360 points wide: the live screen on top
// (the host's picture while the task is live, else the resting message; a click opens the task),
// then the state symbol with the status line (the old line fades into a new one) and the title,
// and while the task is live the buttons Take Over and Stop.
//
// The host (the app shell's menu-bar window) passes the task, three actions and a function that
// builds the screen view once; the card calls an action once per press, on the main thread, and
// neither waits for it nor changes anything itself. `setTask` shows the next task; the card keeps
// no state of its own.
//
// Threads: the main thread only.
class TaskCard final : public QWidget {
  public:
    struct Actions {
        std::function<void()> onStop;
        std::function<void()> onTakeOver;
        // Called when the person clicks the live screen.
        std::function<void()> onOpen;
    };

    // The screen button: the live screen, read as one button "Open task".
    class ScreenButton final : public QAbstractButton, public AccessibleElement {
      public:
        ScreenButton(LiveScreen* screen, QWidget* parent);
        LiveScreen* screen() const { return screen_; }
        QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
        bool hasHeightForWidth() const override { return true; }
        int heightForWidth(int width) const override;
        QSize sizeHint() const override;

      protected:
        void paintEvent(QPaintEvent*) override {}
        void resizeEvent(QResizeEvent* event) override;

      private:
        LiveScreen* screen_;
    };

    // Live while the task needs the person or runs: the screen shows and the buttons are there.
    static bool isLive(TaskState state);

    TaskCard(const TovinTask& task, Actions actions, const std::function<QWidget*()>& screen,
             QWidget* parent = nullptr);

    void setTask(const TovinTask& task);

    ScreenButton* screenButton() const { return screen_; }
    TextLine* statusLine() const { return status_; }
    TextLine* titleLine() const { return title_; }
    // The buttons, shown only while the task is live.
    QPushButton* takeOverButton() const { return takeOver_; }
    QPushButton* stopButton() const { return stop_; }

  private:
    Actions actions_;
    ScreenButton* screen_;
    StateSymbol* symbol_;
    TextLine* status_;
    TextLine* title_;
    QWidget* header_;
    QWidget* buttons_;
    QPushButton* takeOver_;
    QPushButton* stop_;
};

}  // namespace tovin
