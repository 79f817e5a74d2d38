#include "TovinApp/Plugins/SkillRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "TovinApp/Plugins/PluginRow.h"
#include "TovinUI/Style.h"

namespace tovin {

SkillRow::SkillRow(SkillGuide skill, QWidget* action, QWidget* parent)
    : QWidget(parent), skill_(std::move(skill)), action_(action) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(QString::fromStdString(skill_.title()));
    title_->setTextFormat(Qt::PlainText);
    const std::optional<std::string> reason = skill_.unavailableReason();
    detail_ = new RowDetail(QString::fromStdString(reason.value_or(skill_.description)));
    detail_->setColor(reason ? Palette::failed() : Palette::secondaryText());
    texts->addWidget(title_);
    texts->addWidget(detail_);
    line->addLayout(texts, 1);
    line->addWidget(action_, 0, Qt::AlignVCenter);
    // A description from a file is plain text, never markup.
    setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") +
               QString::fromStdString(skill_.description).toHtmlEscaped() + QStringLiteral("</p>"));
    setAccessibleName(title_->text());
    setAccessibleDescription(detail_->text());
    followStyle(this, [this] {
        title_->setFont(qFont(Typography::headline()));
        setTextColor(title_, qColor(Palette::primaryText()));
    });
}

void SkillRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (open_) {
        open_();
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace tovin
