#pragma once

#include <memory>

#include "TovinApp/Plugins/AddAppSheetModel.h"
#include "TovinUI/Form/Sheet.h"

class QLineEdit;

namespace tovin {

class FormSection;
class GroupedForm;
class MaskedField;
class PopUp;
class ProblemRow;
class SegmentedChoice;

// The sheet that adds an app outside the catalogue, by its command or its https address, with a
// key or a sign-in. Rows hide and show with the kind and the access, keeping what was typed; the
// one problem it shows is a failed sign-in's. A sign-in outlives the sheet's window (its model is
// shared with the sign-in).
//
// Threads: the main thread only.
class AddAppSheet final : public Sheet {
  public:
    AddAppSheet(AddAppSheetModel::Services services, AddAppSheetModel::OnAdd onAdd,
                QWidget* parent);

    AddAppSheetModel& model() { return *model_; }
    SegmentedChoice* kind() const { return kind_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* commandField() const { return command_; }
    QLineEdit* addressField() const { return address_; }
    PopUp* access() const { return access_; }
    QLineEdit* secretNameField() const { return secretName_; }
    MaskedField* secretField() const { return secret_; }
    ProblemRow* problem() const { return problem_; }

  private:
    void redraw();

    std::shared_ptr<AddAppSheetModel> model_;
    GroupedForm* form_;
    SegmentedChoice* kind_;
    QLineEdit* name_;
    QLineEdit* command_;
    QLineEdit* address_;
    PopUp* access_;
    QLineEdit* secretName_;
    MaskedField* secret_;
    FormSection* main_;
    FormSection* commandKey_;
    FormSection* webKey_;
    ProblemRow* problem_;
    QWidget* commandRow_;
    QWidget* addressRow_;
    QWidget* accessRow_;
};

}  // namespace tovin
