#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TovinCore/Task/TovinTask.h"

class QLabel;
class QPushButton;

namespace tovin {

class PrototypeStore;
class TaskCard;

// The tray's panel, 376 px wide: the card of the task that matters most now (the first that needs
// the person, else the first running one) with its live screen and Stop, Take Over and Open, or
// "Nothing running"; under a divider, "New Task" (the command bar) and "Open Tovin" (the main
// window). It follows the store's tasks while it exists.
//
// Threads: the main thread only.
class MenuBarContent final : public QWidget {
  public:
    struct Actions {
        std::function<void()> newTask;
        // Opens the main window (it does not bring the app forward by itself).
        std::function<void()> openMain;
        // Brings the app to the front.
        std::function<void()> activate;
        // The task's live screen for its card; empty: the card's resting picture.
        std::function<QWidget*(const TovinTask&)> makeScreen;
    };

    static constexpr int panelWidth = 376;

    MenuBarContent(PrototypeStore& store, Actions actions, QWidget* parent = nullptr);
    ~MenuBarContent() override;

    TaskCard* card() const { return card_; }
    QLabel* nothingRunning() const { return nothing_; }
    QPushButton* newTaskButton() const { return newTask_; }
    QPushButton* openButton() const { return open_; }

  private:
    void refresh();
    // Selects the task, opens the main window and brings the app forward.
    void open(const Uuid& task);

    PrototypeStore& store_;
    Actions actions_;
    std::optional<Uuid> shown_;
    TaskCard* card_ = nullptr;
    QLabel* nothing_ = nullptr;
    QWidget* top_ = nullptr;
    QPushButton* newTask_ = nullptr;
    QPushButton* open_ = nullptr;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
