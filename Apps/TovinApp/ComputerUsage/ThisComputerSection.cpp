#include "TovinApp/ComputerUsage/ThisComputerSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/PanelSection.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString thisComputerText(const std::string& text) {
    return QString::fromStdString(text);
}

// A label at the leading edge and its value at the trailing one, both in the caption font.
QWidget* thisComputerRow(const std::string& label) {
    auto* row = new QWidget;
    row->setObjectName(thisComputerText(label));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* name = new QLabel(thisComputerText(loc(label)));
    name->setObjectName("label");
    auto* value = new QLabel;
    value->setObjectName("value");
    value->setTextFormat(Qt::PlainText);
    line->addWidget(name);
    line->addStretch(1);
    line->addWidget(value);
    return row;
}

void setThisComputerValue(QWidget* row, const std::optional<std::string>& value) {
    row->setVisible(value.has_value());
    row->findChild<QLabel*>("value")->setText(thisComputerText(value.value_or("")));
}

}  // namespace

ThisComputerSection::ThisComputerSection(ThisComputerModel::Services services, QWidget* parent)
    : QWidget(parent), model_(std::move(services)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    checking_ = new QLabel(thisComputerText(loc("Checking…")));
    column->addWidget(checking_);
    memoryRow_ = thisComputerRow("Memory");
    column->addWidget(memoryRow_);
    bar_ = new QProgressBar;
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setAccessibleName(thisComputerText(loc("Memory in use")));
    column->addWidget(bar_);
    graphicsRow_ = thisComputerRow("Graphics");
    column->addWidget(graphicsRow_);
    processorRow_ = thisComputerRow("Processor");
    column->addWidget(processorRow_);
    assistantRow_ = thisComputerRow("Assistant");
    column->addWidget(assistantRow_);
    free_ = new QPushButton(thisComputerText(loc("Free Memory")));
    free_->setObjectName("freeMemory");
    column->addWidget(free_, 0, Qt::AlignLeft);
    connect(free_, &QPushButton::clicked, this, [this] { model_.freeMemory(); });

    section_ = new PanelSection("This computer", content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(section_);

    token_ = model_.observe([this] { redraw(); });
    followStyle(this, [this, content] {
        const QColor secondary = qColor(Palette::secondaryText());
        for (QLabel* label : content->findChildren<QLabel*>()) {
            label->setFont(qFont(Typography::caption()));
            setTextColor(label, secondary);
        }
        free_->setFont(qFont(Typography::caption()));
        free_->setIcon(QIcon(
            Symbol::pixmap("eject", 12, qColor(Palette::primaryText()), devicePixelRatioF())));
        redraw();
    });
}

ThisComputerSection::~ThisComputerSection() = default;

QString ThisComputerSection::value(const QString& label) const {
    const auto* row = findChild<QWidget*>(label);
    if (row == nullptr || row->isHidden()) {
        return {};
    }
    return row->findChild<QLabel*>("value")->text();
}

void ThisComputerSection::redraw() {
    const ThisComputerModel::Rows rows = model_.rows();
    checking_->setVisible(rows.checking);
    bar_->setVisible(!rows.checking);
    setThisComputerValue(memoryRow_, rows.checking ? std::nullopt : std::optional(rows.memory));
    bar_->setValue(static_cast<int>(rows.fraction * 1000 + 0.5));
    const QColor tint = qColor(rows.nearlyFull ? Palette::needsYou() : Palette::accent());
    const QColor track = qColor(Palette::quietFill());
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; "
                       "background: %1; }"
                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
            .arg(track.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    bar_->setProperty("tint", tint);
    setThisComputerValue(graphicsRow_, rows.graphics);
    setThisComputerValue(processorRow_, rows.processor);
    setThisComputerValue(assistantRow_, rows.assistant);
    free_->setVisible(rows.assistant.has_value());
    free_->setEnabled(rows.canFree);
    free_->setToolTip(thisComputerText(rows.freeHelp));
}

void ThisComputerSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.start();
}

void ThisComputerSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.stop();
}

}  // namespace tovin
