#include "TovinUI/Timeline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr int timelineMarkWidth = 16;
constexpr int timelineSmallMark = 10;

}  // namespace

TimelineMark timelineMark(TaskStep::Status status) {
    switch (status) {
        case TaskStep::Status::done:
            return TimelineMark{"checkmark", Palette::done(), false};
        case TaskStep::Status::active:
            return TimelineMark{"arrow.right", Palette::running(), false};
        case TaskStep::Status::pending:
            return TimelineMark{"circle", Palette::idle(), true};
        case TaskStep::Status::failed:
            return TimelineMark{"xmark", Palette::failed(), false};
    }
    return TimelineMark{"circle", Palette::idle(), true};
}

std::string_view timelineAccessibilityValue(TaskStep::Status status) {
    switch (status) {
        case TaskStep::Status::done:
            return "Done";
        case TaskStep::Status::active:
            return "In progress";
        case TaskStep::Status::pending:
            return "Next";
        case TaskStep::Status::failed:
            return "Didn\u2019t work";
    }
    return "Next";
}

TimelineRow::TimelineRow(const TaskStep& step, const text::DateText& dates, QWidget* parent)
    : QWidget(parent) {
    const bool pending = step.status == TaskStep::Status::pending;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(Spacing::s));

    auto* mark = new QLabel(this);
    mark->setFixedWidth(timelineMarkWidth);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(mark, 0, Qt::AlignTop);

    // Step texts come from the task: never read as markup.
    auto* text = new QLabel(QString::fromStdString(step.text), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(text, 1, Qt::AlignTop);

    QLabel* time = nullptr;
    if (!pending) {
        time = new QLabel(QString::fromStdString(dates.shortTime(step.date)), this);
        time->setTextFormat(Qt::PlainText);
        layout->addWidget(time, 0, Qt::AlignTop);
    }

    const TimelineMark look = timelineMark(step.status);
    followStyle(this, [this, mark, text, time, look, pending] {
        const QFont body = qFont(Typography::body());
        text->setFont(body);
        setTextColor(text, qColor(pending ? Palette::secondaryText() : Palette::primaryText()));
        const int side = look.small ? timelineSmallMark : QFontMetrics(body).ascent();
        mark->setPixmap(Symbol::pixmap(look.symbol, side, qColor(look.color), devicePixelRatioF()));
        if (time != nullptr) {
            time->setFont(qFont(Typography::caption()));
            setTextColor(time, qColor(Palette::secondaryText()));
        }
    });

    setAccessibleName(QString::fromStdString(step.text));
    setAccessibleDescription(
        QString::fromUtf8(timelineAccessibilityValue(step.status).data(),
                          static_cast<qsizetype>(timelineAccessibilityValue(step.status).size())));
}

Timeline::Timeline(const std::vector<TaskStep>& steps, text::DateText dates, QWidget* parent)
    : QWidget(parent), dates_(std::move(dates)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(Spacing::s));
    setSteps(steps);
}

void Timeline::setSteps(const std::vector<TaskStep>& steps) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TaskStep& step : steps) {
        column->addWidget(new TimelineRow(step, dates_, this));
    }
}

}  // namespace tovin
