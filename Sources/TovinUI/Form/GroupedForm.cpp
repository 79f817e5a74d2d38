#include "TovinUI/Form/GroupedForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr int kRowHeight = 36;
constexpr int kRowInset = 12;
constexpr double kGroupRadius = 10;

// The rounded surface the rows of a section sit on; the outline shows under increased contrast.
class FormGroupSurface final : public QWidget {
  public:
    explicit FormGroupSurface(QWidget* parent) : QWidget(parent) {
        followStyle(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, kGroupRadius, kGroupRadius);
        painter.fillPath(shape, qColor(Palette::bubble()));
        if (appearanceInForce().increasedContrast) {
            painter.setPen(QPen(qColor(Palette::primaryText()), 1));
            painter.drawPath(shape);
        }
    }
};

}  // namespace

FormRow::FormRow(const QString& label, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(kRowInset, 6, kRowInset, 6);
    line->setSpacing(12);
    setMinimumHeight(kRowHeight);
    if (!label.isEmpty()) {
        label_ = new QLabel(label, this);
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        line->addWidget(label_, 1, Qt::AlignVCenter);
        line->addWidget(control_, 0, Qt::AlignVCenter | Qt::AlignRight);
        control_->setAccessibleName(
            control_->accessibleName().isEmpty() ? label : control_->accessibleName());
        followStyle(this, [this] {
            label_->setFont(qFont(Typography::body()));
            setTextColor(label_, qColor(Palette::primaryText()));
        });
    } else {
        const bool fixed = control_->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed;
        line->addWidget(control_, 1, fixed ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment());
    }
}

void FormRow::paintEvent(QPaintEvent*) {
    // A hairline above every row but the first one shown.
    const QWidget* group = parentWidget();
    if (group == nullptr) {
        return;
    }
    bool first = true;
    for (const QObject* sibling : group->children()) {
        if (sibling == this) {
            break;
        }
        const auto* row = qobject_cast<const QWidget*>(sibling);
        if (row != nullptr && dynamic_cast<const FormRow*>(row) != nullptr && row->isVisible()) {
            first = false;
            break;
        }
    }
    if (first) {
        return;
    }
    QPainter painter(this);
    painter.setPen(QPen(qColor(Palette::separator()), 1));
    painter.drawLine(QPointF(kRowInset, 0.5), QPointF(width(), 0.5));
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = new QLabel(this);
    header_->setTextFormat(Qt::PlainText);
    header_->setWordWrap(true);
    header_->setContentsMargins(kRowInset, 0, kRowInset, 0);
    column->addWidget(header_);
    group_ = new FormGroupSurface(this);
    groupLayout_ = new QVBoxLayout(group_);
    groupLayout_->setContentsMargins(0, 2, 0, 2);
    groupLayout_->setSpacing(0);
    group_->hide();
    column->addWidget(group_);
    footer_ = new QLabel(this);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(kRowInset, 0, kRowInset, 0);
    column->addWidget(footer_);
    setHeader(header);
    setFooter(footer);
    followStyle(this, [this] {
        header_->setFont(qFont(Typography::headline()));
        setTextColor(header_, qColor(Palette::primaryText()));
        footer_->setFont(qFont(Typography::caption()));
        setTextColor(footer_, qColor(Palette::secondaryText()));
    });
}

void FormSection::setHeader(const QString& header) {
    header_->setText(header);
    header_->setVisible(!header.isEmpty());
}

void FormSection::setFooter(const QString& footer) {
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

FormRow* FormSection::addRow(const QString& label, QWidget* control) {
    return append(new FormRow(label, control, group_));
}

FormRow* FormSection::addRow(QWidget* content) {
    return append(new FormRow(QString(), content, group_));
}

FormRow* FormSection::append(FormRow* row) {
    groupLayout_->addWidget(row);
    group_->show();
    return row;
}

void FormSection::removeRows() {
    for (FormRow* row : rows()) {
        groupLayout_->removeWidget(row);
        delete row;
    }
    group_->hide();
}

std::vector<FormRow*> FormSection::rows() const {
    std::vector<FormRow*> found;
    for (QObject* child : group_->children()) {
        if (auto* row = dynamic_cast<FormRow*>(child)) {
            found.push_back(row);
        }
    }
    return found;
}

GroupedForm::GroupedForm(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(20);
    column_->addStretch(1);
}

FormSection* GroupedForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer);
    addSection(section);
    return section;
}

void GroupedForm::addSection(QWidget* section) {
    // Before the closing stretch, so the sections stay at the top.
    column_->insertWidget(column_->count() - 1, section);
}

void GroupedForm::clear() {
    for (QWidget* section : sections()) {
        column_->removeWidget(section);
        delete section;
    }
}

std::vector<QWidget*> GroupedForm::sections() const {
    std::vector<QWidget*> found;
    for (int i = 0; i < column_->count(); ++i) {
        if (QWidget* widget = column_->itemAt(i)->widget()) {
            found.push_back(widget);
        }
    }
    return found;
}

}  // namespace tovin
