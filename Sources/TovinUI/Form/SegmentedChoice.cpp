#include "TovinUI/Form/SegmentedChoice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include "TovinUI/Style.h"

namespace tovin {

SegmentedChoice::SegmentedChoice(const std::vector<QString>& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    // As wide as its segments, wherever it stands.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(labels[i]);
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setAccessibleName(labels[i]);
        const char* place = labels.size() == 1       ? "only"
                            : i == 0                 ? "first"
                            : i + 1 == labels.size() ? "last"
                                                     : "middle";
        segment->setProperty("segment", QString::fromLatin1(place));
        group_->addButton(segment, static_cast<int>(i));
        row->addWidget(segment);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (onPick_) {
            onPick_(index);
        }
    });
    followStyle(this, [this] { restyle(); });
}

int SegmentedChoice::current() const {
    return group_->checkedId();
}

int SegmentedChoice::count() const {
    return static_cast<int>(group_->buttons().size());
}

void SegmentedChoice::setCurrent(int index) {
    if (QAbstractButton* segment = group_->button(index)) {
        segment->setChecked(true);
        return;
    }
    // None chosen: an exclusive group keeps one, so it is lifted for the moment.
    group_->setExclusive(false);
    for (QAbstractButton* segment : group_->buttons()) {
        segment->setChecked(false);
    }
    group_->setExclusive(true);
}

void SegmentedChoice::pick(int index) {
    if (QAbstractButton* segment = group_->button(index)) {
        segment->click();
    }
}

void SegmentedChoice::restyle() {
    const QString line = qColor(Palette::separator()).name(QColor::HexArgb);
    const QString fill = qColor(Palette::bubble()).name(QColor::HexArgb);
    const QString chosen = qColor(Palette::accent()).name(QColor::HexArgb);
    const QString text = qColor(Palette::primaryText()).name(QColor::HexArgb);
    const QString onChosen = qColor(Palette::onAccent()).name(QColor::HexArgb);
    setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; background: %2; color: %4;"
                       " padding: 3px 14px; font-size: %6px; }"
                       "QToolButton:checked { background: %3; color: %5; border-color: %3; }"
                       "QToolButton[segment=\"first\"] { border-top-left-radius: 6px;"
                       " border-bottom-left-radius: 6px; }"
                       "QToolButton[segment=\"last\"] { border-top-right-radius: 6px;"
                       " border-bottom-right-radius: 6px; border-left: none; }"
                       "QToolButton[segment=\"middle\"] { border-left: none; }"
                       "QToolButton[segment=\"only\"] { border-radius: 6px; }")
            .arg(line, fill, chosen, text, onChosen)
            .arg(qFont(Typography::body()).pixelSize()));
}

}  // namespace tovin
