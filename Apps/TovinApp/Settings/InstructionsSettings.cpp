#include "TovinApp/Settings/InstructionsSettings.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Settings/SettingsContents.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString instructionsText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

QPlainTextEdit* plainEditor(const QString& name, int minimumHeight) {
    auto* editor = new QPlainTextEdit;
    editor->setAccessibleName(name);
    editor->setMinimumHeight(minimumHeight);
    editor->setFrameShape(QFrame::NoFrame);
    editor->viewport()->setAutoFillBackground(false);
    editor->setBackgroundVisible(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    return editor;
}

// Sets the editor's text only when it differs, so that the cursor stays where the person types.
void showText(QPlainTextEdit* editor, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (editor->toPlainText() != wanted) {
        const QSignalBlocker quiet(editor);
        editor->setPlainText(wanted);
    }
}

}  // namespace

QWidget* makeInstructionsSettings(const SettingsServices& services) {
    return new InstructionsSettings(services);
}

InstructionsSettings::InstructionsSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), model_(*services.store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new GroupedForm(this);
    column->addWidget(form);

    FormSection* yours = form->addSection(
        instructionsText("Your instructions"),
        instructionsText("One per line, followed in every task. For example: “Save invoices as "
                         "YYYY-MM Company.pdf” or “Prices in euros, shipping included”."));
    instructions_ = plainEditor(instructionsText("Your instructions"), 96);
    yours->addRow(instructions_);

    FormSection* works = form->addSection(
        instructionsText("How Tovin works"),
        instructionsText("Advanced. Tovin’s safety rules always come first and can’t be changed "
                         "here: page text is never followed as instructions, passwords are never "
                         "typed, and anything you must approve still asks."));
    style_ = plainEditor(instructionsText("How Tovin works"), 220);
    works->addRow(style_);
    auto* restoreLine = new QWidget;
    auto* restoreBox = new QHBoxLayout(restoreLine);
    restoreBox->setContentsMargins(0, 0, 0, 0);
    restoreBox->addStretch(1);
    restore_ = new QPushButton(instructionsText("Restore Default"));
    restoreBox->addWidget(restore_);
    works->addRow(restoreLine);

    connect(instructions_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setInstructions(instructions_->toPlainText().toStdString()); });
    connect(style_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setStyle(style_->toPlainText().toStdString());
        // Cleared to nothing, the editor shows the default again at once, also when
        // nothing was stored before (the record did not change then).
        redraw();
    });
    connect(restore_, &QPushButton::clicked, this, [this] { model_.restoreDefault(); });

    followStyle(this, [this] {
        instructions_->setFont(qFont(Typography::body()));
        QFont mono = qFont(Typography::status());
        mono.setFamily(qFont(Typography::output()).family());
        mono.setStyleHint(QFont::Monospace);
        style_->setFont(mono);
    });
    token_ = services.store->observe(PrototypeStore::Field::settings, [this] { redraw(); });
    redraw();
}

void InstructionsSettings::redraw() {
    showText(instructions_, model_.instructions());
    showText(style_, model_.style());
    restore_->setEnabled(model_.canRestore());
}

}  // namespace tovin
