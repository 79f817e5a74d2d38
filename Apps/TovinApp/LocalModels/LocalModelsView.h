#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "TovinApp/LocalModels/LocalModelsModel.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tovin {

class FormSection;
class LinkButton;
class PopUp;

// The assistants Tovin runs itself, as the sections of a grouped form: "Assistants Tovin runs"
// (a spinner until the first snapshot, then a row per model with its action, and the footer with
// the disk figures and the list's links), "More assistants" with its search, and "Advanced" with
// the conversation length of the model in use. The compact form shows only the first section,
// with a short footer. The view has no frame of its own: the host adds it to its form
// (`GroupedForm::addSection`) and tells it when the settings changed elsewhere.
//
// Progress moves the bars and second lines in place; any other change draws the rows again once
// the event that caused it is done, so a click never deletes its own button.
//
// Threads: the main thread only.
class LocalModelsView final : public QWidget {
  public:
    LocalModelsView(LocalModelsModel::Services services, bool compact, QWidget* parent = nullptr);
    ~LocalModelsView() override;

    LocalModelsModel& model() { return model_; }
    void settingsChanged() { model_.settingsChanged(); }
    // Draws everything again now.
    void redraw();

    FormSection* mainSection() const { return main_; }
    FormSection* moreSection() const { return more_; }
    FormSection* advancedSection() const { return advanced_; }
    QLineEdit* searchField() const { return search_; }
    PopUp* lengthPicker() const { return length_; }
    PopUp* limitPicker() const { return limit_; }
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    // The row of a model (its widget's name is the model's id), or null.
    QWidget* rowOf(const std::string& id) const;
    // The ids of the rows shown in the main list and under More assistants, in order.
    std::vector<std::string> mainIds() const;
    std::vector<std::string> moreIds() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // What the view draws, worked out from the model.
    struct Drawing {
        bool checking = true;
        std::vector<LocalModelsModel::Row> rows;  // the main list's, then the shown more
        LocalModelsModel::Footer footer;
        std::optional<LocalModelsModel::Length> length;
        std::optional<std::string> showAll;
        bool more = false;
        bool deleting = false;
        // The same but for what a download's progress moves.
        bool sameShape(const Drawing& other) const;
    };

    Drawing drawing() const;
    void changed();
    bool updateInPlace();
    QWidget* makeRow(const LocalModelsModel::Row& row);
    void redrawFooter();
    void redrawLength();
    void openDeleteDialog();

    LocalModelsModel model_;
    FormSection* main_ = nullptr;
    QWidget* footer_ = nullptr;
    QVBoxLayout* footerLines_ = nullptr;
    QLabel* usage_ = nullptr;
    QWidget* usageLine_ = nullptr;
    QWidget* listLine_ = nullptr;
    FormSection* more_ = nullptr;
    QLineEdit* search_ = nullptr;
    FormSection* advanced_ = nullptr;
    PopUp* length_ = nullptr;
    PopUp* limit_ = nullptr;
    QPointer<QMessageBox> deleteDialog_;
    std::optional<Drawing> drawn_;
    bool redrawing_ = false;
    ObserverList<>::Token token_;
};

}  // namespace tovin
