#include "TovinApp/LiveFrameView/TaskScreen.h"

#include <QVBoxLayout>

#include "TovinApp/MockScreen/MockScreen.h"
#include "TovinApp/Store/PrototypeStore.h"

namespace tovin {

std::function<QWidget*(const TovinTask&)> TaskScreen::maker(PrototypeStore& store) {
    return
        [&store](const TovinTask& task) -> QWidget* { return new TaskScreen(store, task, true); };
}

TaskScreen::TaskScreen(PrototypeStore& store, const TovinTask& task, bool fills, QWidget* parent,
                       LiveFrameView::Worker worker)
    : QWidget(parent), task_(task.id()) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (store.backend()) {
        live_ = new LiveFrameView(
            {.backend = store.backend(), .main = store.mainExecutor(), .worker = std::move(worker)},
            task.id(), fills);
        box->addWidget(live_);
    } else {
        mock_ = new MockScreen(task);
        box->addWidget(mock_);
    }
}

void TaskScreen::setTask(const TovinTask& task) {
    task_ = task.id();
    if (live_ != nullptr) {
        live_->setTask(task.id());
    } else {
        mock_->setTask(task);
    }
}

}  // namespace tovin
