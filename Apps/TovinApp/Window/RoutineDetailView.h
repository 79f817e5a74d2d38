#pragma once

#include <QPointer>
#include <QWidget>

#include "TovinApp/Window/RoutineDraft.h"

class QPushButton;

namespace tovin {

class ConfirmSheet;
class PrototypeStore;
class RoutineForm;

// The page of a selected routine: its request, schedule and next run on a draft, "Save" (also
// Return while the page has the focus), "Run Now" with the form's request, and "Delete Routine…"
// after a confirmation that names the stored request. The window keeps the page while a routine
// is selected and hands it every new copy of the routine (`setRoutine`).
//
// Threads: the main thread only.
class RoutineDetailView final : public QWidget {
  public:
    RoutineDetailView(PrototypeStore& store, const Routine& routine, QWidget* parent = nullptr);

    // The store's copy changed, or another routine is shown (see `RoutineDraft::follow`).
    void setRoutine(const Routine& routine);
    const RoutineDraft& draft() const { return draft_; }

    void save();
    void runNow();
    void askToDelete();

    RoutineForm* form() const { return form_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* runNowButton() const { return runNow_; }
    QPushButton* deleteButton() const { return delete_; }
    // The delete confirmation while it shows (`confirmDelete`).
    ConfirmSheet* confirmation() const { return confirmation_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill();
    void refresh();

    PrototypeStore& store_;
    RoutineDraft draft_;
    bool filling_ = false;
    RoutineForm* form_;
    QPushButton* save_;
    QPushButton* runNow_;
    QPushButton* delete_;
    QPointer<ConfirmSheet> confirmation_;
};

}  // namespace tovin
