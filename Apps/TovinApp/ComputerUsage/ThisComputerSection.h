#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/ComputerUsage/ThisComputerModel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovin {

class PanelSection;

// The "This computer" section of the computer panel: memory in use out of all of it with a bar,
// the graphics and processor load when known, and the memory Tovin's own engine server holds with
// a button that stops it. It samples while it is shown and stops when hidden; the host tells it
// whether a task runs.
//
// Threads: the main thread only.
class ThisComputerSection final : public QWidget {
  public:
    explicit ThisComputerSection(ThisComputerModel::Services services, QWidget* parent = nullptr);
    ~ThisComputerSection() override;

    void setBusy(bool busy) { model_.setBusy(busy); }
    ThisComputerModel& model() { return model_; }
    PanelSection* section() const { return section_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* freeButton() const { return free_; }
    // The text of a row by its label ("Memory", "Graphics", "Processor", "Assistant"); empty
    // when the row is not shown.
    QString value(const QString& label) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void redraw();

    ThisComputerModel model_;
    PanelSection* section_ = nullptr;
    QLabel* checking_ = nullptr;
    QWidget* memoryRow_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* graphicsRow_ = nullptr;
    QWidget* processorRow_ = nullptr;
    QWidget* assistantRow_ = nullptr;
    QPushButton* free_ = nullptr;
    ObserverList<>::Token token_;
};

}  // namespace tovin
