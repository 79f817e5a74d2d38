#include "TovinApp/Plugins/CatalogRow.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Plugins/BrandIcon.h"
#include "TovinApp/Plugins/PluginRow.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString catalogRowText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

}  // namespace

CatalogRow::CatalogRow(const CatalogApp& app, bool added, bool waiting, std::function<void()> onAdd,
                       std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
    QWidget* action = nullptr;
    if (waiting) {
        auto* text = new QLabel(catalogRowText("Waiting for you in your browser…"));
        text->setTextFormat(Qt::PlainText);
        followStyle(text, [text] {
            text->setFont(qFont(Typography::caption()));
            setTextColor(text, qColor(Palette::secondaryText()));
        });
        action = text;
    } else if (added) {
        auto* button = new QPushButton(catalogRowText("Added"));
        auto* menu = new QMenu(button);
        QAction* remove = menu->addAction(catalogRowText("Remove"));
        QObject::connect(remove, &QAction::triggered, button, [onRemove = std::move(onRemove)] {
            if (onRemove) {
                onRemove();
            }
        });
        button->setMenu(menu);
        action = button;
    } else {
        action = capsuleButton(catalogRowText("Add"), std::move(onAdd));
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    row_ = new PluginRow(app.shownName(), app.summary, new BrandIcon(app), action);
    box->addWidget(row_);
}

QString CatalogRow::actionText() const {
    if (auto* label = qobject_cast<QLabel*>(row_->action())) {
        return label->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(row_->action())) {
        return button->text();
    }
    return {};
}

}  // namespace tovin
