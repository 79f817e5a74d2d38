#include "TovinApp/Plugins/SkillEditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString editorText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

QLabel* captionLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followStyle(label, [label] {
        label->setFont(qFont(Typography::caption()));
        setTextColor(label, qColor(Palette::secondaryText()));
    });
    return label;
}

// A rounded surface of radius 8 behind its children, in `fill`.
class RoundedPane final : public QWidget {
  public:
    RoundedPane(std::function<QColor()> fill) : fill_(std::move(fill)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_());
        painter.drawRoundedRect(rect(), 8, 8);
    }

  private:
    std::function<QColor()> fill_;
};

}  // namespace

SkillEditor::SkillEditor(SkillDraft draft, std::function<void()> onSaved, QWidget* parent,
                         std::filesystem::path ownSkills)
    : Sheet(parent, 820),
      model_(std::move(draft), std::move(ownSkills)),
      onSaved_(std::move(onSaved)) {
    setPreferredHeight(600);
    title_ = new QLabel(editorText(model_.title()));
    title_->setTextFormat(Qt::PlainText);
    setWindowTitle(title_->text());
    column()->addWidget(title_);

    auto* fields = new RoundedPane([] { return qColor(Palette::bubble()); });
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(12, 10, 12, 10);
    name_ = new QLineEdit(QString::fromStdString(model_.draft().name));
    name_->setPlaceholderText(QStringLiteral("expense-report"));
    description_ = new QLineEdit(QString::fromStdString(model_.draft().description));
    description_->setPlaceholderText(
        editorText("Turns receipts in a folder into an expense sheet."));
    form->addRow(editorText("Name"), name_);
    form->addRow(editorText("When to use it"), description_);
    fields->setFixedHeight(110);
    column()->addWidget(fields);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(captionLabel(editorText("Steps (Markdown)")));
    auto* stepsCard = new RoundedPane([] { return qColor(Palette::bubble()); });
    auto* stepsBox = new QVBoxLayout(stepsCard);
    stepsBox->setContentsMargins(8, 8, 8, 8);
    steps_ = new QPlainTextEdit(QString::fromStdString(model_.draft().body));
    steps_->setAccessibleName(editorText("Steps"));
    steps_->setFrameShape(QFrame::NoFrame);
    steps_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    stepsBox->addWidget(steps_);
    left->addWidget(stepsCard, 1);
    panes->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(captionLabel(editorText("Preview")));
    auto* previewPane = new RoundedPane([] { return qColor(Palette::windowBackground()); });
    auto* previewBox = new QVBoxLayout(previewPane);
    previewBox->setContentsMargins(0, 0, 0, 0);
    previewScroll_ = new QScrollArea;
    previewScroll_->setWidgetResizable(true);
    previewScroll_->setFrameShape(QFrame::NoFrame);
    previewScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewScroll_->viewport()->setAutoFillBackground(false);
    previewBox->addWidget(previewScroll_);
    right->addWidget(previewPane, 1);
    panes->addLayout(right, 1);
    column()->addLayout(panes, 1);

    column()->addWidget(captionLabel(editorText(
        "Skills are instructions only: Tovin still asks before anything that sends, buys, "
        "deletes, posts or submits.")));
    problem_ = new ProblemRow;
    column()->addWidget(problem_);

    QPushButton* saveButton = addButtons(editorText("Cancel"), editorText("Save"));
    saveButton->setObjectName("saveSkill");
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // Return belongs to the fields and the steps; only the button and Ctrl+S save.
    setOnReturn([] {});

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.draft().name = text.toStdString();
        refresh();
    });
    connect(description_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.draft().description = text.toStdString();
        refresh();
    });
    connect(steps_, &QPlainTextEdit::textChanged, this, [this] {
        model_.draft().body = steps_->toPlainText().toStdString();
        refresh();
        refreshPreview();
    });

    followStyle(this, [this] {
        title_->setFont(qFont(Typography::title()));
        QFont mono = qFont(Typography::body());
        mono.setFamily(qFont(Typography::output()).family());
        mono.setStyleHint(QFont::Monospace);
        steps_->setFont(mono);
    });
    refresh();
    refreshPreview();
}

void SkillEditor::keyPressEvent(QKeyEvent* event) {
    // Ctrl+S from any field: the fields and the steps leave it to the sheet.
    if (event->matches(QKeySequence::Save)) {
        save();
        return;
    }
    Sheet::keyPressEvent(event);
}

void SkillEditor::refresh() {
    confirmButton()->setEnabled(model_.canSave());
    problem_->setText(model_.problem() ? editorText(*model_.problem()) : QString());
}

void SkillEditor::refreshPreview() {
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (const std::string& line : MarkdownPreview::lines(model_.draft().body)) {
        column->addWidget(MarkdownPreview::render(line));
    }
    column->addStretch(1);
    if (QWidget* old = previewScroll_->takeWidget()) {
        old->deleteLater();
    }
    previewScroll_->setWidget(rows);
    preview_ = rows;
}

void SkillEditor::save() {
    if (!model_.canSave()) {
        return;
    }
    if (!model_.save()) {
        refresh();
        return;
    }
    if (onSaved_) {
        onSaved_();
    }
    accept();
}

}  // namespace tovin
