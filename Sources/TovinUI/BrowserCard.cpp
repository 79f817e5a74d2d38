#include "TovinUI/BrowserCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

constexpr double kBrowserPictureRadius = 8;

QString browserText(const std::string& text) {
    return QString::fromStdString(text);
}

// The picture: the host's view framed to 144 × 90 on the screen colour, cut to a rounded shape,
// with a thin outline over it.
class BrowserPicture final : public QWidget {
  public:
    BrowserPicture(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
        const int width = static_cast<int>(BrowserCard::thumbnailWidth);
        const int height =
            static_cast<int>(std::lround(BrowserCard::thumbnailWidth / Metrics::liveScreenAspect));
        setFixedSize(width, height);
        const QRectF frame(0, 0, width, height);
        if (view_ != nullptr) {
            view_->setParent(this);
            view_->setGeometry(rect());
            view_->setMask(
                QRegion(cardShape(frame, kBrowserPictureRadius).toFillPolygon().toPolygon()));
        }
        outline_ = new Outline(this);
        outline_->setGeometry(rect());
        followStyle(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::screenBackground()));
        painter.drawPath(cardShape(QRectF(rect()), kBrowserPictureRadius));
    }

  private:
    class Outline final : public QWidget {
      public:
        explicit Outline(QWidget* parent) : QWidget(parent) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(qColor(Palette::separator()), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                       kBrowserPictureRadius - 0.5));
        }
    };

    QWidget* view_;
    Outline* outline_;
};

// The "Details" capsule.
class DetailsPill final : public QLabel {
  public:
    explicit DetailsPill(QWidget* parent) : QLabel(browserText(loc("Details")), parent) {
        setTextFormat(Qt::PlainText);
        setContentsMargins(8, 4, 8, 4);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::quietFill()));
        const QRectF shape(rect());
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The 6-point dot of the live marker.
class LiveDot final : public QWidget {
  public:
    explicit LiveDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::done()));
        painter.drawEllipse(QRectF(rect()));
    }
};

}  // namespace

std::string BrowserCard::title(const std::optional<std::string>& customTitle, bool ownChrome,
                               const std::string& owner) {
    if (customTitle) {
        return *customTitle;
    }
    if (ownChrome) {
        return BrowserWords::named(loc("Opened in your Chrome"));
    }
    return formatText(loc("Opened in %@\u2019s browser"), {owner});
}

BrowserCard::BrowserCard(Content content, std::function<void()> action, QWidget* thumbnail,
                         QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), action_(std::move(action)) {
    installAccessibleElements();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(static_cast<int>(Spacing::m));

    thumbnail_ = new BrowserPicture(thumbnail, this);
    row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(static_cast<int>(Spacing::half));
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    site_ = new TextLine({}, TextLine::Elide::middle, this);
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(site_);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    liveMarker_ = new QWidget(this);
    auto* live = new QHBoxLayout(liveMarker_);
    live->setContentsMargins(0, 0, 0, 0);
    live->setSpacing(static_cast<int>(Spacing::half));
    live->addWidget(new LiveDot(liveMarker_), 0, Qt::AlignVCenter);
    auto* liveText = new QLabel(browserText(loc("Live")), liveMarker_);
    live->addWidget(liveText);
    row->addWidget(liveMarker_, 0, Qt::AlignVCenter);

    auto* pill = new DetailsPill(this);
    row->addWidget(pill, 0, Qt::AlignVCenter);

    border_ = new ContrastBorder(Radius::card, this);
    // Every click is the card's.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    setToolTip(browserText(loc("Show details")));
    setAccessibleDescription(browserText(loc("Shows the screen in the Computer column")));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
    followStyle(this, [this, liveText, pill] {
        title_->setFont(qFont(Typography::body()));
        setTextColor(title_, qColor(Palette::primaryText()));
        const QFont status = qFont(Typography::status());
        site_->setFont(status);
        setTextColor(site_, qColor(Palette::secondaryText()));
        liveText->setFont(status);
        setTextColor(liveText, qColor(Palette::secondaryText()));
        pill->setFont(status);
        setTextColor(pill, qColor(Palette::primaryText()));
        update();
    });
    refresh();
}

void BrowserCard::setContent(Content content) {
    content_ = std::move(content);
    refresh();
}

void BrowserCard::refresh() {
    const QString heading = browserText(title(content_.title, content_.ownChrome, content_.owner));
    title_->setText(heading);
    site_->setText(browserText(content_.site));
    liveMarker_->setVisible(content_.live);
    setAccessibleName(heading + QStringLiteral(", ") + browserText(content_.site));
    updateGeometry();
}

QString BrowserCard::accessibleValue() const {
    return content_.live ? browserText(loc("Live")) : QString();
}

void BrowserCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, QRectF(rect()), Radius::card);
    if (hovering_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor tint = qColor(Palette::quietFill());
        tint.setAlphaF(tint.alphaF() * 0.4f);
        painter.setBrush(tint);
        painter.drawPath(cardShape(QRectF(rect()), Radius::card));
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qColor(Palette::accent()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Radius::card - 0.5));
    }
}

bool BrowserCard::hitButton(const QPoint& pos) const {
    return cardShape(QRectF(rect()), Radius::card).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void BrowserCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void BrowserCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void BrowserCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    border_->setGeometry(rect());
    border_->raise();
}

}  // namespace tovin
