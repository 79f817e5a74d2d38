#include "TovinApp/Window/RoutineDetailView.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/SidebarDialogs.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/RoutineForm.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString routinePageText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

bool isPlainReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

RoutineDetailView::RoutineDetailView(PrototypeStore& store, const Routine& routine, QWidget* parent)
    : QWidget(parent), store_(store), draft_(routine) {
    setWindowTitle(routinePageText("Routine"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* grouped = new GroupedForm;
    column->addWidget(grouped);
    column->addStretch(1);
    scroll->setWidget(page);

    FormSection* first = grouped->addSection(
        routinePageText("Routine"),
        routinePageText("Tovin runs it on its own at these times, and asks before anything that "
                        "can’t be undone, as always."));
    form_ = new RoutineForm(routine.request, routine.schedule, routine.nextRun);
    first->addRow(form_);
    form_->requestField()->installEventFilter(this);
    form_->setOnChange([this] {
        if (filling_) {
            return;
        }
        draft_.setRequest(form_->request());
        draft_.setSchedule(form_->schedule());
        refresh();
    });
    // The date only when the person picks one: the picker keeps whole minutes, the stored date
    // may not, and a copy put back into the picker must not count as an edit.
    connect(form_->nextRunPicker(), &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!filling_) {
            draft_.setNextRun(form_->nextRun());
            refresh();
        }
    });

    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    delete_ = new QPushButton(routinePageText("Delete Routine…"));
    delete_->setAutoDefault(false);
    runNow_ = new QPushButton(routinePageText("Run Now"));
    runNow_->setAutoDefault(false);
    save_ = new QPushButton(routinePageText("Save"));
    save_->setDefault(true);
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(runNow_, 0, Qt::AlignVCenter);
    line->addWidget(save_, 0, Qt::AlignVCenter);
    grouped->addSection()->addRow(buttons);

    connect(delete_, &QPushButton::clicked, this, [this] { askToDelete(); });
    connect(runNow_, &QPushButton::clicked, this, [this] { runNow(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    followStyle(this, [this] {
        delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                   .arg(qColor(systemColor(SystemColor::red)).name()));
        QPalette palette = save_->palette();
        palette.setColor(QPalette::Button, qColor(Palette::accent()));
        palette.setColor(QPalette::ButtonText, qColor(Palette::selectedText()));
        save_->setPalette(palette);
    });
    refresh();
}

void RoutineDetailView::setRoutine(const Routine& routine) {
    if (routine == draft_.routine()) {
        return;
    }
    draft_.follow(routine);
    fill();
    refresh();
}

void RoutineDetailView::fill() {
    filling_ = true;
    const Routine& draft = draft_.draft();
    form_->setRequest(draft.request);
    form_->setSchedule(draft.schedule);
    form_->setNextRun(draft.nextRun);
    filling_ = false;
}

void RoutineDetailView::refresh() {
    save_->setEnabled(draft_.canSave());
}

void RoutineDetailView::save() {
    if (!draft_.canSave()) {
        return;
    }
    store_.updateRoutine(draft_.draft());
}

void RoutineDetailView::runNow() {
    if (const std::optional<std::string> request = draft_.runNowRequest()) {
        store_.start(*request);
    }
}

void RoutineDetailView::askToDelete() {
    if (confirmation_) {
        return;
    }
    const Uuid id = draft_.routine().id();
    PrototypeStore* const store = &store_;
    confirmation_ = new ConfirmSheet(this, loc("Delete this routine?"),
                                     SidebarDialogs::deleteRoutineMessage(draft_.routine().request),
                                     loc("Cancel"), loc("Delete Routine"),
                                     [store, id] { store->deleteRoutine(id); });
    // Closed by either button or Escape: the page asks afresh next time.
    connect(confirmation_, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    confirmation_->open();
}

bool RoutineDetailView::eventFilter(QObject* watched, QEvent* event) {
    // Return in the request field saves, as in a one-line field; Shift-Return breaks the line.
    if (watched == form_->requestField() && event->type() == QEvent::KeyPress &&
        isPlainReturn(*static_cast<QKeyEvent*>(event))) {
        save();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RoutineDetailView::keyPressEvent(QKeyEvent* event) {
    if (isPlainReturn(*event)) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovin
