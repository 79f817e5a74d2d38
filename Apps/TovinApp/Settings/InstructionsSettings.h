#pragma once

#include <QWidget>

#include "TovinApp/Settings/InstructionsSettingsModel.h"
#include "TovinApp/Store/PrototypeStore.h"

class QPlainTextEdit;
class QPushButton;

namespace tovin {

struct SettingsServices;

// The Instructions part: the person's standing instructions ("Your instructions") and the working
// style the planner follows ("How Tovin works", with "Restore Default"). Every keystroke writes
// the settings record through the store.
//
// Threads: the main thread only.
class InstructionsSettings final : public QWidget {
  public:
    explicit InstructionsSettings(const SettingsServices& services, QWidget* parent = nullptr);

    InstructionsSettingsModel& model() { return model_; }
    QPlainTextEdit* instructionsEditor() const { return instructions_; }
    QPlainTextEdit* styleEditor() const { return style_; }
    QPushButton* restoreButton() const { return restore_; }

  private:
    void redraw();

    InstructionsSettingsModel model_;
    QPlainTextEdit* instructions_;
    QPlainTextEdit* style_;
    QPushButton* restore_;
    PrototypeStore::Token token_;
};

}  // namespace tovin
