#pragma once

#include <QWidget>

#include <functional>

#include "TovinApp/LiveFrameView/LiveFrameView.h"
#include "TovinCore/Task/TovinTask.h"

namespace tovin {

class MockScreen;
class PrototypeStore;

// A task's screen wherever it is shown (the task page's browser card, the computer panel, the
// tray's task card): the live picture from the back end, or on sample data, where the store has
// no back end, the drawn mock screen. The choice is made once, by the store the view is made
// with. `fills`: the picture fills the space it is given (cropped) instead of fitting inside it.
//
// The host hands it each new snapshot of the task; another task restarts the live picture.
//
// Threads: the main thread only.
class TaskScreen final : public QWidget {
  public:
    // `worker` runs the live view's rounds (Qt's shared pool when empty).
    TaskScreen(PrototypeStore& store, const TovinTask& task, bool fills = false,
               QWidget* parent = nullptr, LiveFrameView::Worker worker = {});

    // What a host that makes a screen per task is given (the tray's task card): a filling screen
    // of the task over `store`, which must outlive every screen made.
    static std::function<QWidget*(const TovinTask&)> maker(PrototypeStore& store);

    void setTask(const TovinTask& task);
    const Uuid& task() const { return task_; }

    // Exactly one of the two is made.
    LiveFrameView* live() const { return live_; }
    MockScreen* mock() const { return mock_; }

    QSize sizeHint() const override { return {320, 200}; }

  private:
    Uuid task_;
    LiveFrameView* live_ = nullptr;
    MockScreen* mock_ = nullptr;
};

}  // namespace tovin
