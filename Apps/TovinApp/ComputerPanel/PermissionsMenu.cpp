#include "TovinApp/ComputerPanel/PermissionsMenu.h"

#include <QMenu>

#include "TovinApp/ComputerPanel/PanelPermissions.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/PlainTitle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString permissionsText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PermissionsMenu::PermissionsMenu(PrototypeStore& store, std::function<std::optional<Uuid>()> task,
                                 QWidget* parent)
    : QToolButton(parent), store_(store), task_(std::move(task)) {
    setObjectName("permissions");
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(permissionsText(
        loc("What this task may use. Turning one off for a running task stops it.")));
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, [this] { fillMenu(); });
    for (const auto field : {PrototypeStore::Field::specialists, PrototypeStore::Field::settings,
                             PrototypeStore::Field::tasks}) {
        tokens_.push_back(store_.observe(field, [this] { refresh(); }));
    }
    followStyle(this, [this] { refresh(); });
}

PermissionsMenu::~PermissionsMenu() {
    if (sheet_) {
        sheet_->close();
    }
}

void PermissionsMenu::refresh() {
    const PanelPermissions::Summary summary = PanelPermissions::summary(store_, task_());
    const QColor secondary = qColor(Palette::secondaryText());
    setFont(qFont(Typography::caption()));
    setText(permissionsText(summary.text));
    setIcon(QIcon(Symbol::pixmap(summary.symbol, 14, secondary, devicePixelRatioF())));
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }")
                      .arg(secondary.name()));
    setAccessibleName(text());
}

void PermissionsMenu::fillMenu() {
    QMenu* items = menu();
    items->clear();
    const std::optional<Uuid> task = task_();
    for (const PanelPermissions::Kind kind : PanelPermissions::kinds) {
        // No symbol beside the switch: the desktop style draws a checked item's symbol in place
        // of its check mark, and on and off would look alike.
        QAction* action =
            items->addAction(permissionsText(loc(Specialist::Permissions::label(kind))));
        action->setCheckable(true);
        action->setChecked(PanelPermissions::isOn(store_, task, kind));
        action->setEnabled(PanelPermissions::canChange(store_, task, kind));
        connect(action, &QAction::toggled, this, [this, task, kind](bool on) {
            PanelPermissions::set(store_, task, kind, on);
            refresh();
        });
    }
    items->addSeparator();
    if (const auto caption = PanelPermissions::editCaption(store_, task)) {
        const Specialist specialist = store_.specialist(*task);
        items->addAction(plainTitle(*caption), this, [this, specialist] {
            edit(SpecialistSheetRequest{Uuid::random(), specialist});
        });
    } else {
        items->addAction(permissionsText(loc("Settings…")), this,
                         [this] { store_.openSettings(SettingsPart::assistant); });
    }
}

void PermissionsMenu::edit(const SpecialistSheetRequest& request) {
    if (sheet_) {
        sheet_->close();
    }
    editing_ = request;
    auto* sheet = new SpecialistSheet(store_, request.editing, window());
    const Uuid shown = request.id;
    connect(sheet, &QDialog::finished, this, [this, shown] {
        if (editing_ && editing_->id == shown) {
            editing_.reset();
            sheet_ = nullptr;
        }
    });
    sheet_ = sheet;
    sheet->open();
}

}  // namespace tovin
