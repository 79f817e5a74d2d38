#pragma once

#include <vector>

#include <QToolButton>

#include "TovinApp/Assistant/AssistantPickerModel.h"

class QLabel;
class QMenu;

namespace tovin {

// The composer's assistant picker: a borderless button that names who thinks for the next task
// (a computer or a globe before the name, a brain after it while the assistant reasons first) and
// opens the menu of its model — titled groups of checkable rows, the reasoning levels as one
// exclusive group, and "Assistant Settings…". Label and menu are rebuilt whenever the settings,
// the stored keys or the disk snapshot change. Self-contained: any page may hold one.
//
// Threads: the main thread only.
class AssistantPicker final : public QToolButton {
  public:
    explicit AssistantPicker(AssistantPickerModel::Services services, QWidget* parent = nullptr);
    ~AssistantPicker() override;

    // The symbols the picker may draw as it is first shown (names and sizes), to draw ahead.
    static std::vector<std::pair<std::string_view, int>> firstSymbols();

    AssistantPickerModel& model() { return model_; }
    // The menu, brought up to date first.
    QMenu* choices();
    QLabel* nameLabel() const { return name_; }
    // The brain after the name; shown while the assistant thinks first.
    QLabel* brain() const { return brain_; }
    QSize sizeHint() const override;

  private:
    void redraw();
    void rebuildMenu();

    AssistantPickerModel model_;
    QMenu* menu_;
    QLabel* symbol_;
    QLabel* name_;
    QLabel* brain_;
    // The menu is rebuilt after the event that changed it: a pick runs inside one of its actions.
    bool menuStale_ = true;
    std::vector<ObserverList<>::Token> tokens_;
};

}  // namespace tovin
