#include "TovinApp/Settings/UsageCountsToggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString usageText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

}  // namespace

UsageCountsToggle::UsageCountsToggle(bool detailed, QWidget* parent)
    : UsageCountsToggle(detailed, UsageCountsToggleModel::Services::standard(), parent) {}

UsageCountsToggle::UsageCountsToggle(bool detailed, UsageCountsToggleModel::Services services,
                                     QWidget* parent)
    : QWidget(parent), model_(detailed, std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* line = new QHBoxLayout;
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* title = new QLabel(usageText("Share usage counts"));
    title->setTextFormat(Qt::PlainText);
    auto* what =
        new QLabel(usageText("How tasks end, how long they take, which tools and "
                             "assistants. Never what you ask, read or make."));
    what->setTextFormat(Qt::PlainText);
    what->setWordWrap(true);
    labels->addWidget(title);
    labels->addWidget(what);
    line->addLayout(labels, 1);
    switch_ = new Switch;
    switch_->setAccessibleName(title->text());
    switch_->setOnToggle([this](bool on) { model_.change(on); });
    line->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(line);

    idRow_ = new QWidget;
    auto* idLine = new QHBoxLayout(idRow_);
    idLine->setContentsMargins(0, 0, 0, 0);
    idLine->setSpacing(8);
    auto* idLabel = new QLabel(usageText("Install id"));
    idLabel->setTextFormat(Qt::PlainText);
    idLine->addWidget(idLabel);
    idLine->addStretch(1);
    id_ = new QLabel;
    id_->setTextFormat(Qt::PlainText);
    idLine->addWidget(id_, 0, Qt::AlignVCenter);
    reset_ = new QPushButton(usageText("Reset"));
    reset_->setToolTip(usageText("A new random id; earlier counts can't be linked to it"));
    connect(reset_, &QPushButton::clicked, this, [this] { model_.reset(); });
    idLine->addWidget(reset_, 0, Qt::AlignVCenter);
    column->addWidget(idRow_);

    followStyle(this, [this, what] {
        what->setFont(qFont(Typography::caption()));
        setTextColor(what, qColor(Palette::secondaryText()));
        id_->setFont(qFont(Typography::output()));
        setTextColor(id_, qColor(Palette::secondaryText()));
    });
    token_ = model_.observe([this] { redraw(); });
    redraw();
}

void UsageCountsToggle::redraw() {
    switch_->setOn(model_.on());
    idRow_->setVisible(model_.showsIdentifier());
    id_->setText(QString::fromStdString(model_.shortID()));
    // The identifier is a plain value; shown whole on hover.
    id_->setToolTip(QString::fromStdString(model_.id().value_or("")).toHtmlEscaped());
}

}  // namespace tovin
