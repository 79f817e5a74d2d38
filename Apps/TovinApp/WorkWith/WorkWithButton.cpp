#include "TovinApp/WorkWith/WorkWithButton.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinApp/Connect/AppsMenu.h"
#include "TovinApp/Projects/ProjectPicker.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Store/WorkWithChoice.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/PlainTitle.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString chooserText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPixmap mascotPixmap(Specialist::Tint tint, int size) {
    SpecialistMascot mascot(tint, size, std::nullopt);
    mascot.setAttribute(Qt::WA_TranslucentBackground);
    mascot.setAutoFillBackground(false);
    return mascot.grab();
}

QLabel* chooserLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QToolButton* chooserMenuButton() {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setMenu(new QMenu(button));
    return button;
}

}  // namespace

// ---- The popover.

WorkWithPopover::WorkWithPopover(WorkWithButton& button)
    : QFrame(&button, Qt::Popup), button_(button) {
    setFixedWidth(300);
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void WorkWithPopover::rebuild() {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    rows_.clear();
    newLink_ = nullptr;
    editLink_ = nullptr;
    picker_ = nullptr;
    projectText_ = nullptr;
    apps_ = nullptr;
    skill_ = nullptr;
    content_ = new QWidget;
    layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    PrototypeStore& store = button_.store();
    const WorkWithButton::Binding& binding = button_.binding();
    const QColor secondary = qColor(Palette::secondaryText());
    const QFont status = qFont(Typography::status());
    const Specialist chosen = WorkWith::specialist(store, binding.task);

    if (!binding.task) {
        auto* list = new QVBoxLayout;
        list->setSpacing(0);
        for (const Specialist& specialist : store.specialists().specialists) {
            const bool isChosen = specialist.id == chosen.id;
            auto* row = new QPushButton;
            row->setFlat(true);
            row->setCheckable(true);
            row->setChecked(isChosen);
            row->setAccessibleName(QString::fromStdString(specialist.name));
            row->setToolTip(plainTip(WorkWith::subtitle(specialist, store.projects())));
            row->setStyleSheet(
                QStringLiteral("QPushButton { border: none; border-radius: 8px; text-align: left; "
                               "background: %1; }")
                    .arg(isChosen ? QStringLiteral("rgba(%1, %2, %3, %4)")
                                        .arg(qColor(Palette::quietFill()).red())
                                        .arg(qColor(Palette::quietFill()).green())
                                        .arg(qColor(Palette::quietFill()).blue())
                                        .arg(qColor(Palette::quietFill()).alphaF() * 0.5)
                                  : QStringLiteral("transparent")));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 5, 8, 5);
            line->setSpacing(8);
            auto* mascot = new SpecialistMascot(specialist.tint, 18, std::nullopt);
            mascot->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(mascot);
            QLabel* name = chooserLabel(QString::fromStdString(specialist.name));
            name->setFont(qFont(Typography::body()));
            line->addWidget(name);
            if (!specialist.role.empty()) {
                QLabel* role = chooserLabel(chooserText(loc(specialist.role)));
                role->setFont(status);
                setTextColor(role, secondary);
                role->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                line->addWidget(role, 1);
            } else {
                line->addStretch(1);
            }
            line->addSpacing(8);
            if (isChosen) {
                QLabel* check = chooserLabel();
                check->setPixmap(Symbol::pixmap("checkmark", 14, qColor(Palette::accent()),
                                                devicePixelRatioF()));
                line->addWidget(check);
            }
            row->setMinimumHeight(30);
            const Specialist picked = specialist;
            connect(row, &QPushButton::clicked, this, [this, picked] {
                const WorkWithButton::Binding& binding = button_.binding();
                std::optional<Uuid> project = binding.project ? binding.project() : std::nullopt;
                WorkWith::choose(button_.store(), picked, project, binding.projectLocked);
                if (!binding.projectLocked && binding.setProject) {
                    binding.setProject(project);
                }
                button_.refresh();
            });
            list->addWidget(row);
            rows_.push_back(row);
        }
        column->addLayout(list);
        auto* links = new QHBoxLayout;
        newLink_ = new LinkButton(chooserText(loc("New Specialist…")),
                                  [this] { button_.edit(SpecialistSheetRequest{}); });
        newLink_->setFont(status);
        links->addWidget(newLink_);
        links->addStretch(1);
        if (const auto caption = WorkWith::editCaption(chosen)) {
            editLink_ = new LinkButton(plainTitle(*caption), [this, chosen] {
                button_.edit(SpecialistSheetRequest{Uuid::random(), chosen});
            });
            editLink_->setFont(status);
            links->addWidget(editLink_);
        }
        column->addLayout(links);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name()));
        column->addSpacing(4);
        column->addWidget(divider);
        column->addSpacing(4);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    int line = 0;
    const auto caption = [&](const char* text) {
        QLabel* label = chooserLabel(chooserText(loc(text)));
        label->setFont(status);
        setTextColor(label, secondary);
        grid->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
    };
    caption("Project");
    if (binding.projectLocked) {
        const auto name = WorkWith::projectName(store.projects(),
                                                binding.project ? binding.project() : std::nullopt);
        projectText_ = chooserLabel(QString::fromStdString(name.value_or("")));
        projectText_->setFont(status);
        grid->addWidget(projectText_, line, 1, Qt::AlignLeft);
    } else {
        picker_ = new ProjectPicker(
            store, binding.project,
            [this](const std::optional<Uuid>& value) {
                if (button_.binding().setProject) {
                    button_.binding().setProject(value);
                }
                button_.refresh();
            },
            &button_);
        picker_->refresh();
        grid->addWidget(picker_, line, 1, Qt::AlignLeft);
    }
    ++line;
    if (!button_.apps().empty()) {
        caption("Apps");
        apps_ = chooserMenuButton();
        apps_->setFont(status);
        apps_->setText(
            chooserText(WorkWith::appsCaption(button_.apps(), store.appsOff(binding.task))));
        connect(apps_->menu(), &QMenu::aboutToShow, this, [this] { fillApps(); });
        grid->addWidget(apps_, line, 1, Qt::AlignLeft);
        ++line;
    }
    caption("Skill");
    skill_ = chooserMenuButton();
    skill_->setFont(status);
    const std::vector<SkillGuide> narrowed = WorkWith::narrowed(button_.skills(), chosen);
    skill_->setText(plainTitle(
        WorkWith::skillCaption(binding.text ? binding.text() : std::string(), narrowed)));
    connect(skill_->menu(), &QMenu::aboutToShow, this, [this] { fillSkills(); });
    grid->addWidget(skill_, line, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    adjustSize();
}

void WorkWithPopover::fillApps() {
    QMenu* menu = apps_->menu();
    menu->clear();
    PrototypeStore& store = button_.store();
    const std::optional<Uuid> task = button_.binding().task;
    const std::set<std::string> off = store.appsOff(task);
    for (const ConnectorConfig& app : button_.apps()) {
        const std::string name = app.name;
        QAction* action = menu->addAction(plainTitle(AppsMenu::name(name)));
        action->setCheckable(true);
        action->setChecked(!off.contains(name));
        connect(action, &QAction::toggled, this, [this, name, task](bool on) {
            button_.store().setApp(name, on, task);
            button_.refresh();
        });
    }
}

void WorkWithPopover::fillSkills() {
    QMenu* menu = skill_->menu();
    menu->clear();
    const WorkWithButton::Binding& binding = button_.binding();
    const std::vector<SkillGuide> narrowed =
        WorkWith::narrowed(button_.skills(), WorkWith::specialist(button_.store(), binding.task));
    const std::string text = binding.text ? binding.text() : std::string();
    const std::optional<SkillGuide> current = WorkWith::currentSkill(text, narrowed);
    menu->addAction(chooserText(loc("Automatic")), this, [this, narrowed] {
        const WorkWithButton::Binding& binding = button_.binding();
        if (binding.setText) {
            binding.setText(WorkWith::automatic(binding.text(), narrowed));
        }
        button_.refresh();
    });
    menu->addSeparator();
    for (const SkillGuide& skill : narrowed) {
        QAction* action = menu->addAction(plainTitle(loc(skill.title())));
        action->setCheckable(true);
        action->setChecked(current && current->name == skill.name);
        connect(action, &QAction::toggled, this, [this, skill, narrowed](bool on) {
            // Switching the current skill off changes nothing: "Automatic" drops it.
            if (!on) {
                return;
            }
            const WorkWithButton::Binding& binding = button_.binding();
            if (binding.setText) {
                binding.setText(WorkWith::switchOn(binding.text(), skill, narrowed));
            }
            button_.refresh();
        });
    }
    menu->addSeparator();
    menu->addAction(chooserText(loc("Manage Skills…")), this, [this] {
        button_.store().setSelection(SidebarItem{SidebarItem::Kind::plugins, std::nullopt});
    });
}

void WorkWithPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    button_.popoverClosed();
}

// ---- The button.

WorkWithButton::Lists WorkWithButton::standardLists() {
    return {ConnectorHub::configs(ConnectorHub::configFile()), AppsMenu::availableSkills()};
}

WorkWithButton::WorkWithButton(PrototypeStore& store, Binding binding, QWidget* parent,
                               Loader loader)
    : QToolButton(parent),
      store_(store),
      binding_(std::move(binding)),
      loader_(std::move(loader)),
      apps_(AppsMenu::lastApps()),
      skills_(AppsMenu::lastSkills()) {
    setObjectName("workWith");
    setAutoRaise(true);
    setToolTip(chooserText(loc("Who does this task, where, and with which apps and skill")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    mascot_ = chooserLabel();
    caption_ = chooserLabel();
    chevron_ = chooserLabel();
    row->addWidget(mascot_);
    row->addWidget(caption_);
    row->addWidget(chevron_);
    connect(this, &QToolButton::clicked, this, [this] { setOpen(!isOpen()); });
    for (const auto field :
         {PrototypeStore::Field::specialists, PrototypeStore::Field::nextSpecialist,
          PrototypeStore::Field::projects, PrototypeStore::Field::appsOff}) {
        tokens_.push_back(store_.observe(field, [this] {
            refresh();
            if (isOpen()) {
                popover_->rebuild();
            }
        }));
    }
    openAtShow_ = UserDefaults::standard()->boolean("openAppsMenu");
    followStyle(this, [this] { refresh(); });
}

WorkWithButton::~WorkWithButton() {
    if (sheetView_) {
        sheetView_->close();
    }
}

std::string WorkWithButton::caption() const {
    WorkWith::Context context;
    context.task = binding_.task;
    context.project = binding_.project ? binding_.project() : std::nullopt;
    context.text = binding_.text ? binding_.text() : std::string();
    context.apps = apps_;
    context.skills = skills_;
    return WorkWith::label(store_, context);
}

void WorkWithButton::refresh() {
    const Specialist specialist = WorkWith::specialist(store_, binding_.task);
    mascot_->setPixmap(mascotPixmap(specialist.tint, 16));
    const QFont font = qFont(Typography::status());
    caption_->setFont(font);
    const QString full = chooserText(caption());
    const int room = widest - 16 - 14 - 2 * 6 - 12;
    caption_->setText(QFontMetrics(font).elidedText(full, Qt::ElideRight, room));
    const QColor ink = qColor(Palette::primaryText());
    setTextColor(caption_, ink);
    QFont chevronFont = qFont(Typography::caption());
    chevronFont.setWeight(QFont::DemiBold);
    chevron_->setPixmap(Symbol::pixmap("chevron.down", QFontMetrics(chevronFont).height() - 4, ink,
                                       devicePixelRatioF()));
    setAccessibleName(chooserText(formatText(loc("Works with %@"), {caption()})));
    setMaximumWidth(widest);
    setMinimumSize(layout()->sizeHint());
    updateGeometry();
}

void WorkWithButton::setOpen(bool open) {
    if (open == isOpen()) {
        return;
    }
    if (!open) {
        popover_->close();
        return;
    }
    popover_ = new WorkWithPopover(*this);
    // It hangs below the button, or above it where the screen has no room below (a composer
    // sits at the foot of its window).
    popover_->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    if (const QScreen* shown = screen()) {
        const QRect room = shown->availableGeometry();
        if (at.y() + popover_->height() > room.bottom()) {
            at.setY(std::max(room.top(), mapToGlobal(QPoint(0, 0)).y() - popover_->height() - 4));
        }
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - 300)));
    }
    popover_->move(at);
    popover_->show();
}

void WorkWithButton::popoverClosed() {
    popover_ = nullptr;
}

void WorkWithButton::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    load();
    if (openAtShow_) {
        openAtShow_ = false;
        QPointer<WorkWithButton> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->isVisible()) {
                    self->setOpen(true);
                }
            },
            Qt::QueuedConnection);
    }
}

void WorkWithButton::load() {
    if (!loader_) {
        return;
    }
    QPointer<WorkWithButton> self(this);
    QThreadPool::globalInstance()->start([self, loader = loader_] {
        Lists lists = loader();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, lists = std::move(lists)]() mutable {
                // The caches first: a chooser made from now on shows these at once.
                AppsMenu::setLastApps(lists.apps);
                AppsMenu::setLastSkills(lists.skills);
                if (self) {
                    self->loaded(std::move(lists));
                }
            },
            Qt::QueuedConnection);
    });
}

void WorkWithButton::loaded(Lists lists) {
    bool changed = false;
    if (lists.apps != apps_) {
        apps_ = std::move(lists.apps);
        changed = true;
    }
    if (lists.skills != skills_) {
        skills_ = std::move(lists.skills);
        changed = true;
    }
    if (changed) {
        refresh();
    }
}

void WorkWithButton::edit(const SpecialistSheetRequest& request) {
    setOpen(false);
    if (sheetView_) {
        sheetView_->close();
    }
    sheet_ = request;
    auto* sheet = new SpecialistSheet(store_, request.editing, window());
    const Uuid shown = request.id;
    connect(sheet, &QDialog::finished, this, [this, shown] {
        if (sheet_ && sheet_->id == shown) {
            sheet_.reset();
            sheetView_ = nullptr;
        }
    });
    sheetView_ = sheet;
    sheet->open();
}

}  // namespace tovin
