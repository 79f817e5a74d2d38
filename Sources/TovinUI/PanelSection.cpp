#include "TovinUI/PanelSection.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

constexpr double kFoldedAngle = -90;

// The chevron, turned by its header.
class SectionChevron final : public QWidget {
  public:
    SectionChevron(const PanelSection::Header& header, QWidget* parent)
        : QWidget(parent), header_(header) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followStyle(this, [this] {
            QFont font = qFont(Typography::caption());
            font.setWeight(QFont::DemiBold);
            setFont(font);
            const int side = QFontMetrics(font).height();
            setFixedSize(side, side);
            update();
        });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int side = std::min(width(), height());
        painter.translate(QRectF(rect()).center());
        painter.rotate(header_.chevronAngle());
        painter.drawPixmap(QPointF(-side / 2.0, -side / 2.0),
                           Symbol::pixmap("chevron.down", side, qColor(Palette::secondaryText()),
                                          devicePixelRatioF()));
    }

  private:
    const PanelSection::Header& header_;
};

}  // namespace

PanelSection::Header::Header(const QString& title, QWidget* parent)
    : QAbstractButton(parent), turn_(new QVariantAnimation(this)) {
    installAccessibleElements();
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new TextLine(title, TextLine::Elide::end, this);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_ = new SectionChevron(*this, this);
    row->addWidget(title_, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    setAccessibleName(title);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        chevron_->update();
    });
    followStyle(this, [this] {
        title_->setFont(qFont(Typography::headline()));
        setTextColor(title_, qColor(Palette::primaryText()));
        updateGeometry();
    });
}

void PanelSection::Header::setExpanded(bool expanded, bool animated) {
    expanded_ = expanded;
    const double target = expanded ? 0 : kFoldedAngle;
    turn_->setStartValue(angle_);
    turn_->setEndValue(target);
    if (!animated || !runAnimation(*turn_, Motion::standard())) {
        turn_->stop();
        angle_ = target;
    }
    chevron_->update();
}

bool PanelSection::Header::isTurning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

QString PanelSection::Header::accessibleValue() const {
    return QString::fromStdString(loc(expanded_ ? "Expanded" : "Collapsed"));
}

void PanelSection::Header::paintEvent(QPaintEvent*) {
    // Plain: no bezel and no pressed background; only the focus ring for the keyboard.
    if (hasFocus()) {
        QPainter painter(this);
        painter.setPen(QPen(qColor(Palette::accent()), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

PanelSection::PanelSection(const std::string& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), fade_(new QVariantAnimation(this)) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(static_cast<int>(Spacing::s));
    header_ = new Header(QString::fromStdString(loc(title)), inner);
    column->addWidget(header_);
    if (content_ != nullptr) {
        column->addWidget(content_);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(inner, Radius::card));
    connect(header_, &QAbstractButton::clicked, this, [this] { toggle(); });
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(
                content_ != nullptr ? content_->graphicsEffect() : nullptr)) {
            effect->setOpacity(value.toDouble());
        }
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        if (content_ == nullptr) {
            return;
        }
        content_->setGraphicsEffect(nullptr);
        content_->setVisible(expanded_);
    });
}

void PanelSection::toggle() {
    expanded_ = !expanded_;
    const auto timing = Motion::standard(appearanceInForce().reduceMotion);
    header_->setExpanded(expanded_, timing.has_value());
    if (content_ == nullptr) {
        return;
    }
    fade_->stop();
    if (!timing) {
        content_->setGraphicsEffect(nullptr);
        content_->setVisible(expanded_);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(effect);
    effect->setOpacity(expanded_ ? 0 : 1);
    fade_->setStartValue(expanded_ ? 0.0 : 1.0);
    fade_->setEndValue(expanded_ ? 1.0 : 0.0);
    // Unfolding puts the content in place at once and fades it in; folding fades it out, then
    // takes it away.
    if (expanded_) {
        content_->setVisible(true);
    }
    runAnimation(*fade_, timing);
}

}  // namespace tovin
