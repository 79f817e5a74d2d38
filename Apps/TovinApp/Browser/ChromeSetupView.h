#pragma once

#include <QWidget>

#include "TovinApp/Browser/ChromeSetupModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovin {

class ProblemRow;

// The card of the link to the person's Chrome, for a model its owner holds: "Checking Chrome…"
// until the first probe lands, then connected, no Chrome, or how to load Tovin's extension (the
// steps in chrome://extensions, the extension's folder as selectable text with "Copy Path", and
// "Add to Chrome" or, while the extension is awaited, "Show Again"); a set-up failure under it.
// Probes once each time it is shown and stops the model's watch when it is hidden.
//
// Threads: the main thread only.
class ChromeSetupView final : public QWidget {
  public:
    explicit ChromeSetupView(ChromeSetupModel& model, QWidget* parent = nullptr);

    ChromeSetupModel& model() { return model_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* instruction() const { return instruction_; }
    QLabel* folder() const { return folder_; }
    QPushButton* copyPath() const { return copy_; }
    QPushButton* setUpButton() const { return setUp_; }
    ProblemRow* problem() const { return problem_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void redraw();

    ChromeSetupModel& model_;
    QLabel* icon_;
    QLabel* status_;
    QLabel* instruction_;
    QWidget* folderRow_;
    QLabel* folder_;
    QPushButton* copy_;
    QPushButton* setUp_;
    ProblemRow* problem_;
    ObserverList<>::Token token_;
};

}  // namespace tovin
