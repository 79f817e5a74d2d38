#pragma once

#include <filesystem>
#include <functional>

#include "TovinApp/Plugins/SkillEditorModel.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tovin {

class ProblemRow;

// The sheet in which the person writes or edits a skill: "New skill" or "Edit skill", the name
// and when to use it, the steps in Markdown beside their preview (one line per row, following
// every keystroke; links open only through the desktop's browser), the note that skills are
// instructions only, the problem of the last failed save, and "Cancel" (Escape) and "Save"
// (Ctrl+S; Return stays in the steps). A successful save runs `onSaved`, then closes the sheet.
// Names, descriptions and steps are plain text everywhere but the preview.
//
// Threads: the main thread only; the save writes in line with the click.
class SkillEditor final : public Sheet {
  public:
    SkillEditor(SkillDraft draft, std::function<void()> onSaved, QWidget* parent,
                std::filesystem::path ownSkills);

    SkillEditorModel& model() { return model_; }
    QLabel* titleLabel() const { return title_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* descriptionField() const { return description_; }
    QPlainTextEdit* stepsEditor() const { return steps_; }
    // The preview's rows, one per line of the steps.
    QWidget* preview() const { return preview_; }
    ProblemRow* problemRow() const { return problem_; }
    QPushButton* saveButton() const { return confirmButton(); }

    void save();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refreshPreview();
    void refresh();

    SkillEditorModel model_;
    std::function<void()> onSaved_;
    QLabel* title_;
    QLineEdit* name_;
    QLineEdit* description_;
    QPlainTextEdit* steps_;
    QScrollArea* previewScroll_;
    QWidget* preview_ = nullptr;
    ProblemRow* problem_;
};

}  // namespace tovin
