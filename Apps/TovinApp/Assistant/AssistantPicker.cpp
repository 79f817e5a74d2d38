#include "TovinApp/Assistant/AssistantPicker.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString pickerText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // Menu texts read "&" as a shortcut mark; names are shown as they are.
    shown.replace('&', QStringLiteral("&&"));
    return shown;
}

// The symbols before and after the name.
constexpr int kPickerSymbolSize = 14;

}  // namespace

std::vector<std::pair<std::string_view, int>> AssistantPicker::firstSymbols() {
    return {{"desktopcomputer", kPickerSymbolSize},
            {"globe", kPickerSymbolSize},
            {"brain", kPickerSymbolSize}};
}

AssistantPicker::AssistantPicker(AssistantPickerModel::Services services, QWidget* parent)
    : QToolButton(parent), model_(std::move(services)), menu_(new QMenu(this)) {
    setObjectName("assistantPicker");
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString::fromStdString(AssistantPickerModel::toolTip()));
    setMenu(menu_);
    // The label alone is the control: no menu arrow.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        if (menuStale_) {
            rebuildMenu();
        }
    });
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(6, 2, 6, 2);
    line->setSpacing(4);
    symbol_ = new QLabel;
    name_ = new QLabel;
    name_->setTextFormat(Qt::PlainText);
    brain_ = new QLabel;
    brain_->setAccessibleName(QString::fromStdString(loc("Thinks before acting")));
    for (QLabel* part : {symbol_, name_, brain_}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(part, 0, Qt::AlignVCenter);
    }
    followStyle(this, [this] { redraw(); });
    tokens_ = model_.observe([this] { redraw(); });
    redraw();
}

AssistantPicker::~AssistantPicker() = default;

QSize AssistantPicker::sizeHint() const {
    return layout()->sizeHint();
}

QMenu* AssistantPicker::choices() {
    if (menuStale_) {
        rebuildMenu();
    }
    return menu_;
}

void AssistantPicker::redraw() {
    const QColor quiet = qColor(Palette::secondaryText());
    const QFont font = qFont(Typography::status());
    name_->setFont(font);
    setTextColor(name_, quiet);
    symbol_->setPixmap(
        Symbol::pixmap(model_.symbol(), kPickerSymbolSize, quiet, devicePixelRatioF()));
    brain_->setPixmap(Symbol::pixmap("brain", kPickerSymbolSize, quiet, devicePixelRatioF()));
    name_->setText(QString::fromStdString(model_.label()));
    brain_->setVisible(model_.thinks());
    setAccessibleName(QString::fromStdString(model_.accessibleName()));
    updateGeometry();
    menuStale_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (menuStale_) {
                rebuildMenu();
            }
        },
        Qt::QueuedConnection);
}

void AssistantPicker::rebuildMenu() {
    menuStale_ = false;
    menu_->clear();
    for (QActionGroup* old : menu_->findChildren<QActionGroup*>()) {
        delete old;
    }
    for (const AssistantPickerModel::Group& group : model_.menu()) {
        if (group.kind == AssistantPickerModel::GroupKind::thinking) {
            menu_->addSeparator();
        } else {
            menu_->addSection(pickerText(group.title));
        }
        QActionGroup* exclusive = nullptr;
        if (group.kind == AssistantPickerModel::GroupKind::thinking) {
            exclusive = new QActionGroup(menu_);
            exclusive->setExclusive(true);
        }
        for (const AssistantPickerModel::Row& row : group.rows) {
            QAction* action = menu_->addAction(pickerText(row.title));
            action->setCheckable(true);
            action->setChecked(row.selected);
            if (exclusive != nullptr) {
                exclusive->addAction(action);
            }
            const auto kind = group.kind;
            const std::string id = row.id;
            // Turning a row off does nothing; the model ignores a row already marked.
            connect(action, &QAction::triggered, this, [this, kind, id](bool on) {
                if (on) {
                    model_.pick(kind, id);
                } else {
                    redraw();
                }
            });
        }
    }
    menu_->addSeparator();
    menu_->addAction(QString::fromStdString(loc("Assistant Settings\u2026")), this,
                     [this] { model_.openSettings(); });
}

}  // namespace tovin
