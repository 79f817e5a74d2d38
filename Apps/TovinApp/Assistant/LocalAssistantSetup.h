#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/Assistant/LocalAssistantSetupModel.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace tovin {

class CheckStatus;
class FormSection;
class PopUp;

// The section "App on this computer": the app's picker, its server address, the model with the
// menu of the models the server offers ("Installed", "Look Again"), and the connection row with
// its status, "Open <app>" while the server is not running and the app has a desktop entry, and
// "Check". Redrawn from its model.
//
// Threads: the main thread only.
class LocalAssistantSetup final : public QWidget {
  public:
    LocalAssistantSetup(LocalAssistantSetupModel::Services services, const QString& footer,
                        QWidget* parent = nullptr);
    ~LocalAssistantSetup() override;

    LocalAssistantSetupModel& model() { return *model_; }
    FormSection* section() const { return section_; }
    PopUp* appChoice() const { return app_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* nameField() const { return name_; }
    QToolButton* installedButton() const { return installed_; }
    CheckStatus* status() const { return status_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* checkButton() const { return check_; }
    void setFooter(const QString& footer);

  private:
    void redraw();
    void fillInstalled();

    std::unique_ptr<LocalAssistantSetupModel> model_;
    FormSection* section_;
    PopUp* app_;
    QLineEdit* address_;
    QLineEdit* name_;
    QToolButton* installed_;
    CheckStatus* status_;
    QPushButton* open_;
    QPushButton* check_;
    ObserverList<>::Token token_;
};

}  // namespace tovin
