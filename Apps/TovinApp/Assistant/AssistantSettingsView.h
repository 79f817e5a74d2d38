#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "TovinApp/Assistant/AssistantSettingsModel.h"
#include "TovinApp/LocalModels/LocalModelsModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tovin {

class CheckStatus;
class FormRow;
class FormSection;
class GroupedForm;
class LinkButton;
class MaskedField;
class PopUp;
class SegmentedChoice;
class Switch;

struct SettingsServices;

// The list of assistants Tovin runs itself, over the store's local-assistant record: what the
// Assistant part and the welcome window both show. Main thread.
LocalModelsModel::Services localModelsServices(const SettingsServices& services);

// The Assistant part of the settings window: one grouped form of who thinks (the assistants
// Tovin runs itself, another app's server, or an online service with its key and assistant id),
// the troubleshooting switches, the reasoning level, the command sandbox, the online switch and
// the way back to the welcome window. It follows its model; the part of the form that depends on
// who thinks is swapped the moment the choice changes. The online catalogue opens as a sheet over
// the window.
//
// Threads: the main thread only.
class AssistantSettingsView final : public QWidget {
  public:
    explicit AssistantSettingsView(const SettingsServices& services, QWidget* parent = nullptr);
    ~AssistantSettingsView() override;

    AssistantSettingsModel& model() { return *model_; }

    // For tests and pictures.
    SegmentedChoice* modeChoice() const { return mode_; }
    QWidget* modeContent() const { return modeContent_; }
    // The assistants Tovin runs itself, or the set-up of another app; none online.
    QWidget* localPart() const { return localPart_; }
    FormSection* onlineSection() const { return online_; }
    FormSection* whichSection() const { return which_; }
    PopUp* providerChoice() const { return provider_; }
    FormRow* addressRow() const { return addressRow_; }
    QLineEdit* addressField() const { return address_; }
    MaskedField* keyField() const { return keyField_; }
    QPushButton* saveKeyButton() const { return saveKey_; }
    QWidget* savedForm() const { return savedForm_; }
    QLineEdit* modelField() const { return modelField_; }
    QToolButton* suggestionsButton() const { return suggestions_; }
    QPushButton* browseAllButton() const { return browseAll_; }
    FormRow* backupsRow() const { return backupsRow_; }
    CheckStatus* checkStatus() const { return status_; }
    QPushButton* checkButton() const { return check_; }
    Switch* traceSwitch() const { return trace_; }
    FormRow* traceSwitchRow() const { return traceSwitchRow_; }
    FormRow* traceFolderRow() const { return traceFolderRow_; }
    Switch* commandsSwitch() const { return commands_; }
    Switch* commandsOnlineSwitch() const { return commandsOnline_; }
    FormSection* onlineSwitchSection() const { return onlineSwitch_; }
    QPushButton* turnOffButton() const { return turnOff_; }
    QPushButton* useOnlineButton() const { return useOnline_; }
    // The catalogue sheet while it shows.
    QWidget* catalogue() const { return catalogue_; }
    void browseAll();

  private:
    void buildOnline();
    void buildWhich();
    void showMode();
    void redraw();
    void redrawBackups();

    const SettingsServices& services_;
    std::unique_ptr<AssistantSettingsModel> model_;
    GroupedForm* form_;
    FormSection* who_;
    SegmentedChoice* mode_;
    QWidget* modeContent_;
    QVBoxLayout* modeColumn_;
    QWidget* localPart_ = nullptr;
    AssistantMode shownMode_{};
    bool modeShown_ = false;
    FormSection* online_ = nullptr;
    PopUp* provider_ = nullptr;
    FormRow* addressRow_ = nullptr;
    QLineEdit* address_ = nullptr;
    FormRow* keyRow_ = nullptr;
    QLabel* keyTitle_ = nullptr;
    QWidget* entryForm_ = nullptr;
    MaskedField* keyField_ = nullptr;
    QWidget* noKeyWarning_ = nullptr;
    LinkButton* keyLink_ = nullptr;
    QPushButton* saveKey_ = nullptr;
    QWidget* changeButtons_ = nullptr;
    QPushButton* saveNewKey_ = nullptr;
    QWidget* savedForm_ = nullptr;
    FormSection* which_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QToolButton* suggestions_ = nullptr;
    QPushButton* browseAll_ = nullptr;
    FormRow* backupsRow_ = nullptr;
    QWidget* backups_ = nullptr;
    std::vector<std::string> shownBackups_;
    bool backupsDrawn_ = false;
    CheckStatus* status_ = nullptr;
    QPushButton* check_ = nullptr;
    Switch* details_ = nullptr;
    Switch* trace_ = nullptr;
    FormRow* traceSwitchRow_ = nullptr;
    FormRow* traceFolderRow_ = nullptr;
    PopUp* reasoning_ = nullptr;
    PopUp* firstWord_ = nullptr;
    Switch* commands_ = nullptr;
    Switch* commandsOnline_ = nullptr;
    FormSection* onlineSwitch_ = nullptr;
    QPushButton* turnOff_ = nullptr;
    QPushButton* useOnline_ = nullptr;
    QWidget* catalogue_ = nullptr;
    AssistantSettingsModel::Token token_;
};

}  // namespace tovin
