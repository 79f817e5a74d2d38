#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/Settings/MemorySettingsModel.h"

class QLineEdit;
class QMessageBox;
class QPushButton;

namespace tovin {

class CheckStatus;
class FormRow;
class FormSection;
class GroupedForm;
class MaskedField;
class PopUp;
class ProblemRow;
class Switch;

// The content of the Memory part: the switch and the place, the Qdrant server's address, key
// and check, and the facts remembered with forgetting. Redrawn from its model whenever that
// changes; the server field is never redrawn under the person's typing.
//
// Threads: the main thread only.
class MemorySettingsView final : public QWidget {
  public:
    explicit MemorySettingsView(const SettingsServices& services, QWidget* parent = nullptr);
    ~MemorySettingsView() override;

    MemorySettingsModel& model() { return *model_; }
    QLineEdit* serverField() const { return server_; }
    MaskedField* keyField() const { return key_; }
    CheckStatus* status() const { return status_; }
    QPushButton* checkButton() const { return check_; }
    FormSection* factsSection() const { return facts_; }
    // The open "Forget everything…?" question, if any.
    QMessageBox* confirmation() const { return confirmation_; }

  private:
    void redraw();
    void redrawFacts();
    void askToForget();

    const SettingsServices& services_;
    std::unique_ptr<MemorySettingsModel> model_;
    GroupedForm* form_;
    Switch* enabled_;
    PopUp* place_;
    FormSection* serverSection_;
    QLineEdit* server_;
    FormRow* savedKeyRow_;
    FormRow* keyRow_;
    MaskedField* key_;
    ProblemRow* keyProblem_;
    CheckStatus* status_;
    QPushButton* check_;
    FormSection* facts_;
    QMessageBox* confirmation_ = nullptr;
    MemorySettingsModel::Token token_;
    std::size_t factsDrawn_ = static_cast<std::size_t>(-1);
    std::vector<Uuid> factIds_;
};

}  // namespace tovin
