#pragma once

#include <QWidget>

#include "TovinApp/Browser/QuickDecisionsModel.h"

namespace tovin {

class FormSection;

// The quick-decisions section of the browser settings: whether quick decisions are on and, until
// Oska is installed, the two ways to get a decision model (Oska in Tovin, Nimble in Ollama), with
// the last pull's failure under them. Asks Ollama afresh each time it is shown.
//
// Threads: the main thread only.
class QuickDecisionsSection final : public QWidget {
  public:
    explicit QuickDecisionsSection(QuickDecisionsModel::Services services,
                                   QWidget* parent = nullptr);

    QuickDecisionsModel& model() { return model_; }
    FormSection* section() const { return section_; }
    // Draws the rows again now (they are otherwise redrawn once the change that asked is done).
    void redraw();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void redrawSoon();

    QuickDecisionsModel model_;
    FormSection* section_;
    bool redrawing_ = false;
    ObserverList<>::Token token_;
};

}  // namespace tovin
