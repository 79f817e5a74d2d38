#include "TovinApp/Settings/SiteSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString siteText(const std::string& text) {
    return QString::fromStdString(text);
}

QToolButton* symbolButton(const char* symbol, const QString& name, const AdaptiveColor& tint) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setCursor(Qt::PointingHandCursor);
    followStyle(button, [button, symbol, tint] {
        const QColor color = qColor(tint);
        QIcon icon(Symbol::pixmap(symbol, 16, color, button->devicePixelRatioF()));
        QColor faded = color;
        faded.setAlphaF(0.35f);
        icon.addPixmap(Symbol::pixmap(symbol, 16, faded, button->devicePixelRatioF()),
                       QIcon::Disabled);
        button->setIcon(icon);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    });
    return button;
}

}  // namespace

SiteSection::SiteSection(const std::string& title, const std::string& footer,
                         SiteSectionModel::Binding sites, QWidget* parent)
    : QWidget(parent), model_(std::move(sites)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(QString::fromStdString(loc(title)),
                               QString::fromStdString(loc(footer)), this);
    column->addWidget(section_);
    refresh();
}

void SiteSection::refresh() {
    // The field keeps what is typed while the rows are drawn again.
    const QString typed = field_ != nullptr ? field_->text() : QString();
    const bool focused = field_ != nullptr && field_->hasFocus();
    section_->removeRows();
    for (const std::string& site : model_.sites()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* globe = new QLabel;
        auto* text = new QLabel(siteText(site));
        text->setTextFormat(Qt::PlainText);
        followStyle(globe, [globe, text] {
            globe->setPixmap(Symbol::pixmap("globe", 14, qColor(Palette::secondaryText()),
                                            globe->devicePixelRatioF()));
            text->setFont(qFont(Typography::body()));
        });
        line->addWidget(globe);
        line->addWidget(text, 1);
        QToolButton* remove = symbolButton(
            "minus.circle", QString::fromStdString(formatText(loc("Remove %@"), {site})),
            Palette::secondaryText());
        connect(remove, &QToolButton::clicked, this, [this, site] {
            model_.remove(site);
            // After this click is handled: the redraw deletes the button that was clicked.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        line->addWidget(remove);
        section_->addRow(row);
    }

    entry_ = new QWidget;
    auto* line = new QHBoxLayout(entry_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("example.com"));
    field_->setMinimumWidth(260);
    field_->setAccessibleName(QString::fromStdString(loc("Add a site")));
    field_->setText(typed);
    line->addWidget(field_, 1);
    add_ = symbolButton("plus.circle.fill", QString::fromStdString(loc("Add")), Palette::accent());
    add_->setEnabled(model_.canAdd());
    line->addWidget(add_);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setDraft(text.toStdString());
        add_->setEnabled(model_.canAdd());
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { add(); });
    connect(add_, &QToolButton::clicked, this, [this] { add(); });
    section_->addRow(QString::fromStdString(loc("Add a site")), entry_);
    if (focused) {
        field_->setFocus();
    }
}

void SiteSection::add() {
    if (!model_.canAdd() || !model_.add()) {
        return;
    }
    field_->clear();
    QMetaObject::invokeMethod(
        this,
        [this] {
            refresh();
            field_->setFocus();
        },
        Qt::QueuedConnection);
}

}  // namespace tovin
