#pragma once

#include <QWidget>

#include "TovinApp/Settings/UsageCountsToggleModel.h"

class QLabel;
class QPushButton;

namespace tovin {

class Switch;

// The usage-counts switch: "Share usage counts" with what is counted under it, and, in the
// detailed form while on and an identifier is stored, the row "Install id" with the identifier's
// first characters (the whole one as hover help) and "Reset". The About part shows the detailed
// form, the first run the plain one. Drop it into a form section's row.
//
// Threads: the main thread only.
class UsageCountsToggle final : public QWidget {
  public:
    explicit UsageCountsToggle(bool detailed = false, QWidget* parent = nullptr);
    UsageCountsToggle(bool detailed, UsageCountsToggleModel::Services services,
                      QWidget* parent = nullptr);

    UsageCountsToggleModel& model() { return model_; }
    Switch* toggle() const { return switch_; }
    QWidget* identifierRow() const { return idRow_; }
    QLabel* identifier() const { return id_; }
    QPushButton* resetButton() const { return reset_; }

  private:
    void redraw();

    UsageCountsToggleModel model_;
    Switch* switch_;
    QWidget* idRow_;
    QLabel* id_;
    QPushButton* reset_;
    UsageCountsToggleModel::Token token_;
};

}  // namespace tovin
