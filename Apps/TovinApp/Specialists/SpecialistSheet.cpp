#include "TovinApp/Specialists/SpecialistSheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/Projects/NewProjectSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinUI/Card.h"
#include "TovinUI/Form/FittingScroll.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/PlainTitle.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"
#include "TovinUI/WrappedLabel.h"

namespace tovin {
namespace {

QString specialistText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr Specialist::Tint kSheetTints[] = {Specialist::Tint::coral, Specialist::Tint::orange,
                                            Specialist::Tint::green, Specialist::Tint::teal,
                                            Specialist::Tint::blue,  Specialist::Tint::purple,
                                            Specialist::Tint::pink,  Specialist::Tint::gray};

QIcon swatchIcon(Specialist::Tint tint, bool chosen, qreal ratio) {
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(color(tint)));
    painter.drawEllipse(QRectF(0, 0, 16, 16));
    if (chosen) {
        painter.setBrush(qColor(Palette::onAccent()));
        painter.drawEllipse(QRectF(5, 5, 6, 6));
    }
    return QIcon(pixmap);
}

QToolButton* sheetMenuButton() {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setMenu(new QMenu(button));
    return button;
}

}  // namespace

std::vector<SkillGuide> SpecialistSheet::standardSkills() {
    return SkillLibrary::load(
        std::vector<std::filesystem::path>{SkillLibrary::sharedFolder(), SkillLibrary::folder()});
}

SpecialistSheet::SpecialistSheet(PrototypeStore& store, std::optional<Specialist> editing,
                                 QWidget* parent, SkillLoader skills)
    : Sheet(parent, 520), store_(store), draft_(std::move(editing)) {
    const bool tovin = draft_.isTovin();
    setWindowTitle(specialistText(draft_.title()));

    // Header.
    header_ = new QHBoxLayout;
    header_->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(specialistText(draft_.title()));
    title_->setTextFormat(Qt::PlainText);
    auto* subtitle = new WrappedLabel(specialistText(
        loc("Tovin set up for one kind of work: its own instructions, skills and limits, kept for "
            "every task you give it.")));
    titles->addWidget(title_);
    titles->addWidget(subtitle);
    header_->addLayout(titles, 1);
    column()->addLayout(header_);

    // The form.
    auto* form = new GroupedForm;
    FormSection* main = form->addSection();
    name_ = new QLineEdit(QString::fromStdString(draft_.draft().name));
    name_->setPlaceholderText(specialistText(loc("Scout")));
    name_->setAccessibleName(specialistText(loc("Name")));
    name_->setMinimumWidth(240);
    main->addRow(specialistText(loc("Name")), name_);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.draft().name = text.toStdString();
        refresh();
    });
    if (!tovin) {
        auto* roleBox = new QWidget;
        auto* roleRow = new QHBoxLayout(roleBox);
        roleRow->setContentsMargins(0, 0, 0, 0);
        roleRow->setSpacing(8);
        role_ = new QLineEdit(QString::fromStdString(draft_.draft().role));
        role_->setPlaceholderText(specialistText(loc("Researcher")));
        role_->setAlignment(Qt::AlignRight);
        role_->setAccessibleName(specialistText(loc("Role")));
        role_->setMinimumWidth(200);
        presets_ = sheetMenuButton();
        presets_->setIcon(Symbol::icon("chevron.up.chevron.down"));
        presets_->setToolTip(specialistText(loc("Choose a role")));
        presets_->setAccessibleName(specialistText(loc("Choose a role")));
        presets_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
        for (const Specialist::Preset& preset : Specialist::Preset::all()) {
            presets_->menu()->addAction(specialistText(loc(preset.role)), this,
                                        [this, preset] { applyPreset(preset); });
        }
        roleRow->addWidget(role_, 1);
        roleRow->addWidget(presets_);
        main->addRow(specialistText(loc("Role")), roleBox);
        connect(role_, &QLineEdit::textChanged, this,
                [this](const QString& text) { draft_.draft().role = text.toStdString(); });
    }
    auto* swatchBox = new QWidget;
    auto* swatchRow = new QHBoxLayout(swatchBox);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(8);
    for (const Specialist::Tint tint : kSheetTints) {
        auto* swatch = new QPushButton;
        swatch->setFlat(true);
        swatch->setFixedSize(20, 20);
        swatch->setIconSize(QSize(16, 16));
        swatch->setAccessibleName(specialistText(loc(label(tint))));
        swatch->setToolTip(specialistText(loc(label(tint))));
        swatch->setStyleSheet("QPushButton { border: none; padding: 0; }");
        connect(swatch, &QPushButton::clicked, this, [this, tint] { setTint(tint); });
        swatchRow->addWidget(swatch);
        swatches_.push_back(swatch);
    }
    main->addRow(specialistText(loc("Color")), swatchBox);
    startsIn_ = sheetMenuButton();
    connect(startsIn_->menu(), &QMenu::aboutToShow, this, [this] { fillStartsIn(); });
    main->addRow(specialistText(loc("Starts in")), startsIn_);
    if (!tovin) {
        skills_ = sheetMenuButton();
        connect(skills_->menu(), &QMenu::aboutToShow, this, [this] { fillSkills(); });
        main->addRow(specialistText(loc("Skills")), skills_);
    }
    auto* instructionsBox = new QWidget;
    auto* instructionsColumn = new QVBoxLayout(instructionsBox);
    instructionsColumn->setContentsMargins(0, 4, 0, 4);
    instructionsColumn->setSpacing(4);
    instructionsColumn->addWidget(new QLabel(specialistText(loc("Instructions"))));
    instructions_ = new QPlainTextEdit(QString::fromStdString(draft_.draft().instructions));
    instructions_->setMinimumHeight(88);
    instructions_->setFrameShape(QFrame::NoFrame);
    instructions_->setAccessibleName(specialistText(loc("Instructions")));
    instructions_->setTabChangesFocus(true);
    auto* editorBox = new QWidget;
    auto* editorPad = new QVBoxLayout(editorBox);
    editorPad->setContentsMargins(4, 4, 4, 4);
    editorPad->addWidget(instructions_);
    instructionsColumn->addWidget(new Card(editorBox, 8));
    auto* hint = new QLabel(specialistText(
        loc("One rule per line, like “Cite every source” or “Save notes in Markdown”.")));
    hint->setWordWrap(true);
    instructionsColumn->addWidget(hint);
    main->addRow(instructionsBox);
    connect(instructions_, &QPlainTextEdit::textChanged, this,
            [this] { draft_.draft().instructions = instructions_->toPlainText().toStdString(); });

    FormSection* mayUse =
        form->addSection(specialistText(loc("May use")), specialistText(draft_.footer()));
    footer_ = mayUse->footerLabel();
    for (const Specialist::Permissions::Kind kind :
         {Specialist::Permissions::Kind::browser, Specialist::Permissions::Kind::files,
          Specialist::Permissions::Kind::commands, Specialist::Permissions::Kind::memory}) {
        auto* box = new QCheckBox(specialistText(loc(Specialist::Permissions::label(kind))));
        box->setIcon(Symbol::icon(Specialist::Permissions::symbol(kind)));
        box->setEnabled(!tovin);
        connect(box, &QCheckBox::toggled, this,
                [this, kind](bool on) { draft_.draft().permissions[kind] = on; });
        mayUse->addRow(box);
        permissions_.push_back(box);
    }
    // The form is 600 points tall where the screen has room; on a shorter one it scrolls, up and
    // down only, beside its scroll bar: the sheet is never narrower than the form and the bar
    // together, whatever the text size.
    auto* scroll = new FittingScroll(form, 160);
    scroll->setPreferredHeight(600);
    scroll->setMinimumWidth(form->minimumSizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width());
    column()->addWidget(scroll, 1);

    // Buttons.
    if (draft_.editing() && !draft_.editing()->isTovin()) {
        delete_ = new QPushButton(specialistText(loc("Delete Specialist…")));
        delete_->setAutoDefault(false);
        delete_->setObjectName("destructive");
        connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
    }
    QPushButton* saveButton =
        addButtons(specialistText(loc("Cancel")), specialistText(draft_.saveTitle()), delete_);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    setOnReturn([this] {
        // Return in the instructions breaks the line; anywhere else it saves.
        if (focusWidget() != instructions_) {
            save();
        }
    });

    followStyle(this, [=, this] {
        title_->setFont(qFont(Typography::title()));
        subtitle->setFont(qFont(Typography::status()));
        const QColor secondary = qColor(Palette::secondaryText());
        setTextColor(subtitle, secondary);
        hint->setFont(qFont(Typography::caption()));
        setTextColor(hint, secondary);
        instructions_->setFont(qFont(Typography::body()));
        if (delete_ != nullptr) {
            delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                       .arg(qColor(systemColor(SystemColor::red)).name()));
        }
        refresh();
    });

    // The skills, read on a worker; a sheet closed meanwhile ignores them.
    QPointer<SpecialistSheet> self(this);
    QThreadPool::globalInstance()->start([self, skills = std::move(skills)] {
        std::vector<SkillGuide> loaded = skills ? skills() : std::vector<SkillGuide>{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loaded = std::move(loaded)]() mutable {
                if (self) {
                    self->allSkills_ = std::move(loaded);
                }
            },
            Qt::QueuedConnection);
    });
}

void SpecialistSheet::refresh() {
    const Specialist& draft = draft_.draft();
    if (mascot_ != nullptr) {
        header_->removeWidget(mascot_);
        delete mascot_;
    }
    mascot_ = new SpecialistMascot(draft.tint, 40, std::nullopt);
    header_->insertWidget(0, mascot_, 0, Qt::AlignVCenter);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool chosen = kSheetTints[i] == draft.tint;
        swatches_[i]->setIcon(swatchIcon(kSheetTints[i], chosen, devicePixelRatioF()));
        swatches_[i]->setAccessibleDescription(chosen ? specialistText(loc("Selected"))
                                                      : QString());
    }
    if (role_ != nullptr && role_->text().toStdString() != draft.role) {
        role_->setText(QString::fromStdString(draft.role));
    }
    if (instructions_->toPlainText().toStdString() != draft.instructions) {
        instructions_->setPlainText(QString::fromStdString(draft.instructions));
    }
    const Specialist::Permissions::Kind kinds[] = {
        Specialist::Permissions::Kind::browser, Specialist::Permissions::Kind::files,
        Specialist::Permissions::Kind::commands, Specialist::Permissions::Kind::memory};
    for (std::size_t i = 0; i < permissions_.size(); ++i) {
        const QSignalBlocker quiet(permissions_[i]);
        permissions_[i]->setChecked(draft.permissions[kinds[i]]);
    }
    startsIn_->setText(plainTitle(draft_.startsInLabel(store_.projects())));
    if (skills_ != nullptr) {
        skills_->setText(specialistText(draft_.skillsLabel()));
    }
    if (confirmButton() != nullptr) {
        confirmButton()->setEnabled(draft_.canSave());
    }
}

void SpecialistSheet::fillStartsIn() {
    QMenu* menu = startsIn_->menu();
    menu->clear();
    menu->addAction(specialistText(loc("No Project")), this, [this] {
        draft_.draft().projectID.reset();
        refresh();
    });
    for (const Project& project : store_.projects().projects) {
        const Uuid id = project.id;
        QAction* action = menu->addAction(plainTitle(project.name), this, [this, id] {
            draft_.draft().projectID = id;
            refresh();
        });
        action->setCheckable(true);
        action->setChecked(draft_.draft().projectID == id);
    }
    menu->addSeparator();
    menu->addAction(specialistText(loc("New Project…")), this, [this] { newProject(); });
}

void SpecialistSheet::fillSkills() {
    QMenu* menu = skills_->menu();
    menu->clear();
    menu->addAction(specialistText(loc("Every Skill")), this, [this] {
        draft_.everySkill();
        refresh();
    });
    menu->addSeparator();
    for (const SkillGuide& skill : allSkills_) {
        const std::string name = skill.name;
        QAction* action = menu->addAction(plainTitle(skill.title()));
        action->setCheckable(true);
        action->setChecked(draft_.usesSkill(name));
        connect(action, &QAction::toggled, this, [this, name](bool on) {
            draft_.setSkill(name, on);
            refresh();
        });
    }
}

void SpecialistSheet::applyPreset(const Specialist::Preset& preset) {
    draft_.applyPreset(preset);
    refresh();
}

void SpecialistSheet::setTint(Specialist::Tint tint) {
    draft_.setTint(tint);
    refresh();
}

void SpecialistSheet::save() {
    if (!draft_.canSave()) {
        return;
    }
    const SpecialistDraft draft = draft_;
    PrototypeStore& store = store_;
    accept();
    draft.save(store);
}

void SpecialistSheet::remove() {
    const SpecialistDraft draft = draft_;
    PrototypeStore& store = store_;
    accept();
    draft.remove(store);
}

void SpecialistSheet::newProject() {
    ProjectSheet request;
    QPointer<SpecialistSheet> self(this);
    request.created = [self](const Project& project) {
        if (self) {
            self->draft_.draft().projectID = project.id;
            self->refresh();
        }
    };
    projectSheet_ = new NewProjectSheet(store_, std::move(request), this);
    projectSheet_->open();
}

}  // namespace tovin
