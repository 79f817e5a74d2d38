#include "TovinApp/Projects/NewProjectSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/PlainTitle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString sheetText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

NewProjectSheet::NewProjectSheet(PrototypeStore& store, ProjectSheet request, QWidget* parent)
    : Sheet(parent, 480),
      store_(store),
      request_(std::move(request)),
      name_(new QLineEdit),
      folder_(new QToolButton) {
    setWindowTitle(sheetText(loc("New Project")));
    auto* title = new QLabel(sheetText(loc("New Project")));
    column()->addWidget(title);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(8);
    auto* nameLabel = new QLabel(sheetText(loc("Project name")));
    nameBlock->addWidget(nameLabel);
    name_->setPlaceholderText(sheetText(loc("Trip to Copenhagen")));
    name_->setAccessibleName(sheetText(loc("Project name")));
    name_->setMinimumHeight(30);
    nameBlock->addWidget(name_);
    column()->addLayout(nameBlock);

    auto* noteContent = new QWidget;
    auto* noteRow = new QHBoxLayout(noteContent);
    noteRow->setContentsMargins(16, 16, 16, 16);
    noteRow->setSpacing(8);
    auto* bulb = new QLabel;
    noteRow->addWidget(bulb, 0, Qt::AlignTop);
    auto* noteText = new QLabel(sheetText(
        loc("Projects keep related tasks and their files in one folder, so what one task makes is "
            "there for the next.")));
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    column()->addWidget(new Card(noteContent, 8));

    folder_->setAutoRaise(true);
    folder_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    folder_->setPopupMode(QToolButton::InstantPopup);
    folder_->setIcon(Symbol::icon("folder"));
    auto* menu = new QMenu(folder_);
    menu->addAction(Symbol::icon("folder.badge.plus"), sheetText(loc("New Folder in Documents")),
                    this, [this] {
                        values_.chosen.reset();
                        refresh();
                    });
    menu->addAction(Symbol::icon("folder"), sheetText(loc("Choose Folder…")), this,
                    [this] { chooseFolder(); });
    folder_->setMenu(menu);
    // The folder's own line, above the closing one, while the closing line has no room for it.
    folderLine_ = new QHBoxLayout;
    folderLine_->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(folderLine_);
    QPushButton* createButton =
        addButtons(sheetText(loc("Cancel")), sheetText(loc("Create Project")), folder_);
    connect(createButton, &QPushButton::clicked, this, [this] { create(); });
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        values_.name = text.toStdString();
        refresh();
    });
    setOnReturn([this] { create(); });
    followStyle(this, [=, this] {
        title->setFont(qFont(Typography::title()));
        QFont medium = qFont(Typography::body());
        medium.setWeight(QFont::Medium);
        nameLabel->setFont(medium);
        noteText->setFont(qFont(Typography::caption()));
        const QColor secondary = qColor(Palette::secondaryText());
        setTextColor(noteText, secondary);
        bulb->setPixmap(Symbol::pixmap("lightbulb", 14, secondary, devicePixelRatioF()));
        // A style sheet of its own (for the menu's arrow) keeps the button from the sheet's
        // palette: its ink is set with it, or it reads dark on the dark appearance's sheet.
        folder_->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; }"
                           "QToolButton::menu-indicator { image: none; width: 0; }")
                .arg(qColor(Palette::primaryText()).name()));
        placeFolder();
    });
    refresh();
}

bool NewProjectSheet::folderWrapped() const {
    return folderLine_->indexOf(folder_) >= 0;
}

void NewProjectSheet::placeFolder() {
    QHBoxLayout* line = closingLine();
    if (line == nullptr || cancelButton() == nullptr || confirmButton() == nullptr) {
        return;
    }
    // The closing line's room: the sheet's width inside its margins, less the two buttons and
    // the spaces between the three.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right() -
                     cancelButton()->sizeHint().width() - confirmButton()->sizeHint().width() -
                     3 * line->spacing();
    const bool fits = folder_->sizeHint().width() <= room;
    if (fits && folderWrapped()) {
        folderLine_->removeWidget(folder_);
        line->insertWidget(0, folder_, 0, Qt::AlignVCenter);
    } else if (!fits && !folderWrapped()) {
        line->removeWidget(folder_);
        folderLine_->addWidget(folder_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void NewProjectSheet::resizeEvent(QResizeEvent* event) {
    Sheet::resizeEvent(event);
    placeFolder();
}

void NewProjectSheet::refresh() {
    folder_->setText(plainTitle(values_.folderCaption()));
    folder_->setToolTip(plainTip(values_.folderPath(store_.documentsFolder())));
    if (confirmButton() != nullptr) {
        confirmButton()->setEnabled(values_.canCreate());
    }
    placeFolder();
}

void NewProjectSheet::chooseFolder() {
    if (const std::optional<Url> picked = store_.chooseFolder()) {
        values_.chosen = *picked;
        refresh();
    }
}

void NewProjectSheet::create() {
    if (!values_.canCreate()) {
        return;
    }
    // The request and the values are copied first: closing deletes the sheet.
    const ProjectSheet request = request_;
    const ProjectRules::NewProject values = values_;
    PrototypeStore& store = store_;
    accept();
    values.create(store, request);
}

}  // namespace tovin
