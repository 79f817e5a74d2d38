#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/Settings/WebSearchSettingsModel.h"

class QLabel;
class QPushButton;

namespace tovin {

class CheckStatus;
class FormRow;
class FormSection;
class LinkButton;
class MaskedField;
class PopUp;
class ProblemRow;

// The section "Provider" of the Web Search part: the "Search with" picker, the key row (saved
// form, or the masked field with "Get a key at …", "Cancel" and "Save Key"), the no-key notice,
// "Try it" with its status and "Search Now", and the footer. Redrawn from its model.
//
// Threads: the main thread only.
class WebSearchSettings final : public QWidget {
  public:
    explicit WebSearchSettings(const SettingsServices& services, QWidget* parent = nullptr);
    ~WebSearchSettings() override;

    WebSearchSettingsModel& model() { return *model_; }
    PopUp* picker() const { return picker_; }
    FormRow* keyRow() const { return keyRow_; }
    MaskedField* keyField() const { return keyField_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* notice() const { return notice_; }
    CheckStatus* status() const { return status_; }
    QPushButton* searchButton() const { return search_; }
    FormSection* section() const { return section_; }

  private:
    void redraw();

    const SettingsServices& services_;
    std::unique_ptr<WebSearchSettingsModel> model_;
    FormSection* section_;
    PopUp* picker_;
    FormRow* keyRow_;
    QWidget* savedForm_;
    QWidget* entryForm_;
    MaskedField* keyField_;
    LinkButton* keyLink_;
    QPushButton* cancel_;
    QPushButton* save_;
    ProblemRow* keyProblem_;
    FormRow* noticeRow_;
    QWidget* notice_;
    CheckStatus* status_;
    QPushButton* search_;
    WebSearchSettingsModel::Token token_;
};

// The Web Search part: a grouped form holding the one section.
class SearchSettingsPage final : public QWidget {
  public:
    explicit SearchSettingsPage(const SettingsServices& services, QWidget* parent = nullptr);

    WebSearchSettings* settings() const { return settings_; }

  private:
    WebSearchSettings* settings_;
};

}  // namespace tovin
