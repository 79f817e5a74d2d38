#include "TovinUI/TaskCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/LiveScreen.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

QString cardText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The state symbol and the two lines, read as one element.
class TaskCardHeader final : public QWidget, public AccessibleElement {
  public:
    explicit TaskCardHeader(QWidget* parent) : QWidget(parent) { installAccessibleElements(); }
};

}  // namespace

TaskCard::ScreenButton::ScreenButton(LiveScreen* screen, QWidget* parent)
    : QAbstractButton(parent), screen_(screen) {
    installAccessibleElements();
    screen_->setParent(this);
    // Clicks on the picture are the button's.
    screen_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(cardText(loc("Open task")));
}

int TaskCard::ScreenButton::heightForWidth(int width) const {
    return screen_->heightForWidth(width);
}

QSize TaskCard::ScreenButton::sizeHint() const {
    return screen_->sizeHint();
}

void TaskCard::ScreenButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    screen_->setGeometry(rect());
}

bool TaskCard::isLive(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running;
}

TaskCard::TaskCard(const TovinTask& task, Actions actions, const std::function<QWidget*()>& screen,
                   QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setFixedWidth(static_cast<int>(Metrics::taskCardWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(static_cast<int>(Spacing::s));

    QWidget* picture = screen ? screen() : nullptr;
    screen_ = new ScreenButton(new LiveScreen(isLive(task.state), picture), this);
    column->addWidget(screen_);

    header_ = new TaskCardHeader(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(static_cast<int>(Spacing::s));
    symbol_ = new StateSymbol(task.state, header_);
    headerRow->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    status_ = new TextLine({}, TextLine::Elide::end, header_);
    status_->setFades(true);
    title_ = new TextLine({}, TextLine::Elide::end, header_);
    lines->addWidget(status_);
    lines->addWidget(title_);
    headerRow->addLayout(lines, 1);
    headerRow->addSpacing(static_cast<int>(Spacing::s));
    column->addWidget(header_);

    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(static_cast<int>(Spacing::s));
    takeOver_ = new QPushButton(cardText(loc("Take Over")), buttons_);
    stop_ = new QPushButton(cardText(loc("Stop")), buttons_);
    buttonRow->addWidget(takeOver_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(stop_);
    column->addWidget(buttons_);

    connect(screen_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onOpen) {
            actions_.onOpen();
        }
    });
    connect(takeOver_, &QPushButton::clicked, this, [this] {
        if (actions_.onTakeOver) {
            actions_.onTakeOver();
        }
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.onStop) {
            actions_.onStop();
        }
    });
    followStyle(this, [this] {
        const QFont status = qFont(Typography::status());
        status_->setFont(status);
        symbol_->setFont(status);
        setTextColor(status_, qColor(Palette::primaryText()));
        title_->setFont(qFont(Typography::caption()));
        setTextColor(title_, qColor(Palette::secondaryText()));
        // The small control size.
        const QFont small = qFont(Typography::caption());
        const int side = QFontMetrics(small).height();
        takeOver_->setFont(small);
        stop_->setFont(small);
        takeOver_->setIcon(QIcon(Symbol::pixmap(
            "hand.point.up.left", side, qColor(Palette::primaryText()), devicePixelRatioF())));
        // The destructive role: the failure colour.
        stop_->setIcon(QIcon(
            Symbol::pixmap("stop.fill", side, qColor(Palette::failed()), devicePixelRatioF())));
        setTextColor(stop_, qColor(Palette::failed()));
        QPalette stopColours = stop_->palette();
        stopColours.setColor(QPalette::ButtonText, qColor(Palette::failed()));
        stop_->setPalette(stopColours);
    });
    setTask(task);
}

void TaskCard::setTask(const TovinTask& task) {
    const bool live = isLive(task.state);
    screen_->screen()->setActive(live);
    symbol_->setState(task.state);
    // Shown verbatim: no look-up, no mark removal.
    status_->setText(QString::fromStdString(task.status));
    title_->setText(QString::fromStdString(task.title));
    header_->setAccessibleName(cardText(loc(label(task.state))) + QStringLiteral(", ") +
                               status_->text() + QStringLiteral(", ") + title_->text());
    buttons_->setVisible(live);
}

}  // namespace tovin
