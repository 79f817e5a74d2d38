#include "TovinApp/Projects/ProjectPicker.h"

#include <QMenu>

#include "TovinApp/Projects/ProjectRules.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinUI/PlainTitle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {

ProjectPicker::ProjectPicker(PrototypeStore& store, std::function<std::optional<Uuid>()> value,
                             std::function<void(const std::optional<Uuid>&)> setValue,
                             QObject* lifetime, QWidget* parent)
    : QToolButton(parent),
      store_(store),
      value_(std::move(value)),
      setValue_(std::move(setValue)),
      lifetime_(lifetime != nullptr ? lifetime : this) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFixedHeight(28);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, [this] { fillMenu(); });
    token_ = store_.observe(PrototypeStore::Field::projects, [this] { refresh(); });
    followStyle(this, [this] { refresh(); });
}

void ProjectPicker::refresh() {
    const std::optional<Uuid> value = value_();
    const bool chosen = ProjectRules::Picker::chosen(store_, value).has_value();
    setText(plainTitle(ProjectRules::Picker::label(store_, value)));
    setToolTip(plainTip(ProjectRules::Picker::tooltip(store_, value)));
    setAccessibleName(QString::fromStdString(ProjectRules::Picker::accessibleName(store_, value)));
    setFont(qFont(Typography::status()));
    const QColor ink = qColor(chosen ? Palette::primaryText() : Palette::secondaryText());
    setIcon(QIcon(
        Symbol::pixmap(ProjectRules::Picker::symbol(store_, value), 14, ink, devicePixelRatioF())));
    setStyleSheet(
        chosen ? QStringLiteral("QToolButton { color: %1; background: %2; border: none; "
                                "border-radius: 14px; padding: 0 8px; }"
                                "QToolButton::menu-indicator { image: none; width: 0; }")
                     .arg(ink.name(), qColor(Palette::bubble()).name())
               : QStringLiteral("QToolButton { color: %1; background: transparent; border: none; "
                                "padding: 0; }"
                                "QToolButton::menu-indicator { image: none; width: 0; }")
                     .arg(ink.name()));
}

void ProjectPicker::fillMenu() {
    using Kind = ProjectRules::PickerItem::Kind;
    QMenu* items = menu();
    items->clear();
    for (const ProjectRules::PickerItem& item : ProjectRules::Picker::items(store_, value_())) {
        if (item.kind == Kind::divider) {
            items->addSeparator();
            continue;
        }
        QAction* action = items->addAction(Symbol::icon(item.symbol), plainTitle(item.title));
        action->setCheckable(item.kind == Kind::project);
        action->setChecked(item.checked);
        connect(action, &QAction::triggered, this, [this, item] {
            std::optional<Uuid> value = value_();
            QPointer<QObject> lifetime = lifetime_;
            auto setValue = setValue_;
            ProjectRules::Picker::run(store_, item, value, [lifetime, setValue](const Uuid& id) {
                if (lifetime && setValue) {
                    setValue(id);
                }
            });
            // The owner may rebuild what holds this picker when its value changes.
            QPointer<ProjectPicker> self(this);
            setValue(value);
            if (self) {
                refresh();
            }
        });
    }
}

}  // namespace tovin
