#include "TovinUI/HelpCards/DecisionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

namespace ApprovalLook {

std::string_view symbol(Approval::Kind kind) {
    using Kind = Approval::Kind;
    switch (kind) {
        case Kind::send:
            return "paperplane.fill";
        case Kind::buy:
            return "creditcard.fill";
        case Kind::delete_:
            return "trash.fill";
        case Kind::post:
            return "megaphone.fill";
        case Kind::submitPersonalData:
            return "person.text.rectangle.fill";
        case Kind::internet:
            return "network";
        case Kind::useChrome:
            return "globe";
        case Kind::change:
            return "square.and.pencil";
    }
    return {};
}

std::string_view actionTitle(Approval::Kind kind) {
    using Kind = Approval::Kind;
    switch (kind) {
        case Kind::send:
            return "Send";
        case Kind::buy:
            return "Buy";
        case Kind::delete_:
            return "Delete";
        case Kind::post:
            return "Post";
        case Kind::submitPersonalData:
            return "Submit";
        case Kind::internet:
        case Kind::useChrome:
        case Kind::change:
            return "Allow";
    }
    return {};
}

std::string_view reviewTitle(Approval::Kind kind) {
    using Kind = Approval::Kind;
    switch (kind) {
        case Kind::send:
            return "Review before sending";
        case Kind::buy:
            return "Review before buying";
        case Kind::delete_:
            return "Review before deleting";
        case Kind::post:
            return "Review before posting";
        case Kind::submitPersonalData:
            return "Review before sending your details";
        case Kind::internet:
            return "Review before going online";
        case Kind::useChrome:
            return "Review before using your Chrome";
        case Kind::change:
            return "Review before changing files";
    }
    return {};
}

std::string declineTitle(Approval::Kind kind) {
    return formatText(loc("Don’t %@"), {text::lowercased(actionTitle(kind))});
}

// The card the gates show before leaving a page holding typed text, by its summary (a deletion of
// what was typed, in kind).
static bool leavesPage(const Approval& approval) {
    return approval.kind == Approval::Kind::delete_ &&
           approval.summary == "Leave this page? What you typed is lost";
}

std::string_view actionTitle(const Approval& approval) {
    return leavesPage(approval) ? "Leave" : actionTitle(approval.kind);
}

std::string_view reviewTitle(const Approval& approval) {
    return leavesPage(approval) ? "Review before leaving" : reviewTitle(approval.kind);
}

std::string declineTitle(const Approval& approval) {
    return leavesPage(approval) ? loc("Stay") : declineTitle(approval.kind);
}

}  // namespace ApprovalLook

std::string_view DecisionDestination::symbol() const {
    return source == Source::approval ? "arrow.right" : "folder";
}

std::string DecisionDestination::accessibilityLabel() const {
    return formatText(loc(source == Source::approval ? "Goes to %@" : "In project %@"), {name});
}

namespace {

// The destination in its capsule: the symbol and the name on one line, the name shortened in
// the middle when the header is narrow.
class DestinationCapsule final : public QWidget {
  public:
    explicit DestinationCapsule(DecisionDestination destination, QWidget* parent = nullptr)
        : QWidget(parent), destination_(std::move(destination)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(QString::fromStdString(destination_.accessibilityLabel()));
        followStyle(this, [this] {
            setFont(qFont(Typography::caption()));
            updateGeometry();
            update();
        });
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int icon = metrics.ascent();
        return {kSide + icon + kGap +
                    metrics.horizontalAdvance(QString::fromStdString(destination_.name)) + kSide,
                metrics.height() + 2 * kTop};
    }

    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {kSide + metrics.ascent() + kGap + metrics.horizontalAdvance(QStringLiteral("W…W")) +
                    kSide,
                metrics.height() + 2 * kTop};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = qColor(Palette::quietFill());
        fill.setAlphaF(fill.alphaF() * 0.4F);
        const QRectF frame = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        const QColor ink = qColor(Palette::secondaryText());
        const QFontMetrics metrics(font());
        const int icon = metrics.ascent();
        const QPixmap symbol =
            Symbol::pixmap(destination_.symbol(), icon, ink, devicePixelRatioF());
        painter.drawPixmap(QPointF(kSide, (height() - icon) / 2.0), symbol);
        const int textLeft = kSide + icon + kGap;
        const QString name = metrics.elidedText(QString::fromStdString(destination_.name),
                                                Qt::ElideMiddle, width() - textLeft - kSide);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRect(textLeft, 0, width() - textLeft - kSide, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    }

  private:
    static constexpr int kSide = 8;
    static constexpr int kTop = 4;
    static constexpr int kGap = 4;
    DecisionDestination destination_;
};

}  // namespace

DecisionHeader::DecisionHeader(Approval::Kind kind, std::string summary,
                               std::optional<DecisionDestination> destination, QWidget* parent)
    : QWidget(parent), destination_(std::move(destination)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Spacing::s));
    auto* column = new QVBoxLayout;
    column->setSpacing(static_cast<int>(Spacing::half));
    auto* reviewRow = new QHBoxLayout;
    reviewRow->setSpacing(static_cast<int>(Spacing::half));
    reviewIcon_ = new QLabel;
    reviewRow->addWidget(reviewIcon_, 0, Qt::AlignVCenter);
    review_ = new QLabel(QString::fromStdString(BrowserWords::named(loc(ApprovalLook::reviewTitle(
        Approval{.id = Uuid(), .kind = kind, .summary = summary, .details = {}})))));
    review_->setTextFormat(Qt::PlainText);
    reviewRow->addWidget(review_, 1, Qt::AlignVCenter);
    column->addLayout(reviewRow);
    summary_ = new QLabel(QString::fromStdString(loc(summary)));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    row->addLayout(column, 1);
    row->addSpacing(static_cast<int>(Spacing::s));
    if (destination_) {
        capsule_ = new DestinationCapsule(*destination_);
        row->addWidget(capsule_, 0, Qt::AlignTop);
    }

    followStyle(this, [this, kind] {
        const QFont caption = qFont(Typography::caption());
        review_->setFont(caption);
        setTextColor(review_, qColor(Palette::secondaryText()));
        const int side = QFontMetrics(caption).ascent();
        reviewIcon_->setPixmap(Symbol::pixmap(ApprovalLook::symbol(kind), side,
                                              qColor(Palette::needsYou()), devicePixelRatioF()));
        summary_->setFont(qFont(Typography::headline()));
        setTextColor(summary_, qColor(Palette::primaryText()));
    });
}

}  // namespace tovin
