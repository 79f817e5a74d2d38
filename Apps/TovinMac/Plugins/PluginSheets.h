#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TovinMac/Plugins/AddAppSheetModel.h"
#include "TovinMac/Plugins/ConnectAppSheetModel.h"
#include "TovinMac/Plugins/ImportAppsSheetModel.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovin {

class FormSection;
class GroupedForm;
class LinkButton;
class MaskedField;
class PopUp;
class ProblemRow;
class SegmentedChoice;
class Switch;

// The sheets of the plugins page. Each hands its result to the one action its opener gives and
// stores nothing itself (the add-app sheet's sign-in tokens excepted); "Cancel" and Escape hand
// back nothing. Texts from files and servers are shown as plain text.
//
// Threads: the main thread only.

// Takes the key of one catalogue app; "Connect" hands back the key trimmed.
class ConnectAppSheet final : public Sheet {
  public:
    ConnectAppSheet(const CatalogApp& app, std::function<void(const std::string&)> onConnect,
                    std::function<void(std::string_view)> openAddress, QWidget* parent);

    ConnectAppSheetModel& model() { return model_; }
    MaskedField* field() const { return field_; }
    LinkButton* link() const { return link_; }
    FormSection* section() const { return section_; }

  private:
    ConnectAppSheetModel model_;
    MaskedField* field_;
    LinkButton* link_ = nullptr;
    FormSection* section_;
};

// Adds an app by its command or its https address, with a key or a sign-in.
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

// Offers the servers other assistants set up; "Import" hands back the chosen ones in order.
class ImportAppsSheet final : public Sheet {
  public:
    ImportAppsSheet(std::vector<MCPImport::Found> found,
                    std::function<void(const std::vector<MCPImport::Found>&)> onImport,
                    QWidget* parent);

    ImportAppsSheetModel& model() { return model_; }
    std::vector<Switch*> toggles() const { return toggles_; }
    QLabel* emptyText() const { return empty_; }

  private:
    ImportAppsSheetModel model_;
    std::vector<Switch*> toggles_;
    QLabel* empty_ = nullptr;
};

}  // namespace tovin
