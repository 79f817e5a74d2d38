#include "TovinUI/RoutineForm.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString routineText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

QDateTime routineQDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0));
}

Date routineDateOf(const QDateTime& time) {
    return Date::fromUnix(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace

std::string RoutineForm::summary(Schedule schedule, Date nextRun, const text::DateText& dates) {
    const std::string time = dates.shortTime(nextRun);
    switch (schedule) {
        case Schedule::daily:
            return formatText(loc("Every day at %@"), {time});
        case Schedule::weekly:
            return formatText(loc("Every %@ at %@"), {dates.weekday(nextRun), time});
        case Schedule::monthly:
            return formatText(loc("Every month on day %lld at %@"),
                              {dates.dayOfMonth(nextRun), time});
    }
    return time;
}

RoutineForm::RoutineForm(std::string request, Schedule schedule, Date nextRun, QWidget* parent,
                         text::DateText dates, std::function<Date()> now)
    : QWidget(parent), dates_(std::move(dates)), schedule_(schedule), nextRun_(nextRun) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Spacing::s));

    auto* requestRow = new QHBoxLayout();
    requestRow->setSpacing(static_cast<int>(Spacing::s));
    auto* requestLabel = new QLabel(routineText("Task"), this);
    request_ = new QPlainTextEdit(this);
    request_->setPlaceholderText(routineText("What Tovin does each time"));
    request_->setPlainText(QString::fromStdString(request));
    request_->setTabChangesFocus(true);
    request_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text wraps at the field's width, whatever width the first layout gives it: a field
    // laid out narrow first would otherwise draw a scroll bar and a grey strip until it grew.
    request_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    request_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    request_->installEventFilter(this);
    request_->setAccessibleName(requestLabel->text());
    requestLabel->setBuddy(request_);
    requestRow->addWidget(requestLabel, 0, Qt::AlignTop);
    requestRow->addWidget(request_, 1);
    column->addLayout(requestRow);

    auto* pickers = new QHBoxLayout();
    pickers->setSpacing(static_cast<int>(Spacing::m));
    auto* repeatLabel = new QLabel(routineText("Repeat"), this);
    picker_ = new QComboBox(this);
    for (const Schedule each : allCases<Schedule>()) {
        picker_->addItem(QString::fromStdString(label(each)), static_cast<int>(each));
    }
    picker_->setCurrentIndex(static_cast<int>(schedule));
    picker_->setAccessibleName(repeatLabel->text());
    repeatLabel->setBuddy(picker_);
    auto* dateLabel = new QLabel(routineText("Next run"), this);
    date_ = new QDateTimeEdit(routineQDateTime(nextRun), this);
    // The person's locale as the summary reads it, so both say the time with one clock.
    date_->setDisplayFormat(
        QString::fromStdString(minutesFormat(qtDisplayFormat(dates_.shortDateTimePattern()))));
    date_->setCalendarPopup(true);
    // Only dates from now on are offered; a date already past stays shown as it is.
    date_->setMinimumDateTime(routineQDateTime(std::min(now(), nextRun)));
    date_->setAccessibleName(dateLabel->text());
    dateLabel->setBuddy(date_);
    pickers->addWidget(repeatLabel);
    pickers->addWidget(picker_);
    pickers->addWidget(dateLabel);
    pickers->addWidget(date_);
    pickers->addStretch(1);
    column->addLayout(pickers);

    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    column->addWidget(summary_);

    connect(request_, &QPlainTextEdit::textChanged, this, [this] {
        fitRequestHeight();
        changed();
    });
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            schedule_ = static_cast<Schedule>(picker_->itemData(index).toInt());
            changed();
        }
    });
    connect(date_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& time) {
        nextRun_ = routineDateOf(time);
        changed();
    });

    followStyle(this, [this] {
        summary_->setFont(qFont(Typography::caption()));
        setTextColor(summary_, qColor(Palette::secondaryText()));
        fitRequestHeight();
    });
    summary_->setText(QString::fromStdString(summary(schedule_, nextRun_, dates_)));
}

std::string RoutineForm::minutesFormat(std::string_view localeFormat) {
    std::string format(localeFormat);
    // Seconds (s or ss) and their fractions (z, zzz), each with the one separator before them.
    for (std::size_t at = 0; at < format.size();) {
        const char letter = format[at];
        if (letter == '\'') {
            // Quoted text is the locale's own words: kept as it is.
            const std::size_t end = format.find('\'', at + 1);
            at = end == std::string::npos ? format.size() : end + 1;
            continue;
        }
        if (letter != 's' && letter != 'z') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < format.size() && format[end] == letter) {
            ++end;
        }
        std::size_t start = at;
        if (start > 0 &&
            (format[start - 1] == ':' || format[start - 1] == '.' || format[start - 1] == ',')) {
            --start;
        }
        format.erase(start, end - start);
        at = start;
    }
    return format;
}

std::string RoutineForm::qtDisplayFormat(std::string_view icuPattern) {
    std::string format;
    for (std::size_t at = 0; at < icuPattern.size();) {
        const char letter = icuPattern[at];
        if (letter == '\'') {
            // Quoted text, and '' for a quote, read alike in both.
            const std::size_t end = icuPattern.find('\'', at + 1);
            const std::size_t stop = end == std::string_view::npos ? icuPattern.size() : end + 1;
            format.append(icuPattern.substr(at, stop - at));
            at = stop;
            continue;
        }
        std::size_t end = at;
        while (end < icuPattern.size() && icuPattern[end] == letter) {
            ++end;
        }
        const std::size_t count = end - at;
        switch (letter) {
            case 'a':  // the day period
            case 'b':
            case 'B':
                format += "AP";
                break;
            case 'E':  // the weekday's name, short or long
            case 'c':
                format += count >= 4 ? "dddd" : "ddd";
                break;
            case 'L':  // the month standing alone
                format.append(count, 'M');
                break;
            case 'k':  // 1 to 24 and 0 to 11: Qt's nearest hours
                format.append(std::min<std::size_t>(count, 2), 'H');
                break;
            case 'K':
                format.append(std::min<std::size_t>(count, 2), 'h');
                break;
            case 'G':  // an era, a time zone: not shown in a field that edits a time of day
            case 'z':
            case 'Z':
            case 'v':
            case 'V':
            case 'O':
            case 'X':
            case 'x':
                break;
            default:
                format.append(icuPattern.substr(at, count));
                break;
        }
        at = end;
    }
    return format;
}

std::string RoutineForm::request() const {
    return request_->toPlainText().toStdString();
}

void RoutineForm::setRequest(const std::string& request) {
    if (request != this->request()) {
        request_->setPlainText(QString::fromStdString(request));
    }
}

void RoutineForm::setSchedule(Schedule schedule) {
    picker_->setCurrentIndex(static_cast<int>(schedule));
}

void RoutineForm::setNextRun(Date nextRun) {
    date_->setDateTime(routineQDateTime(nextRun));
}

void RoutineForm::changed() {
    summary_->setText(QString::fromStdString(summary(schedule_, nextRun_, dates_)));
    if (onChange_) {
        onChange_();
    }
}

bool RoutineForm::eventFilter(QObject* watched, QEvent* event) {
    // Its lines are counted at the width it has.
    if (watched == request_ && event->type() == QEvent::Resize) {
        fitRequestHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void RoutineForm::fitRequestHeight() {
    // One to three lines, growing with the text.
    const int lines = std::clamp(request_->document()->lineCount(), 1, 3);
    const QFontMetrics metrics(request_->font());
    const int frame =
        2 * request_->frameWidth() + static_cast<int>(2 * request_->document()->documentMargin());
    request_->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

std::optional<std::string> ScheduleSheet::savableRequest(std::string_view request) {
    std::string trimmed = text::trimWhitespaceAndNewlines(request);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

ScheduleSheet::ScheduleSheet(std::string request, Schedule schedule, Date nextRun,
                             SaveAction onSave, std::function<void()> onCancel, QWidget* parent,
                             text::DateText dates, std::function<Date()> now)
    : QWidget(parent), onSave_(std::move(onSave)), onCancel_(std::move(onCancel)) {
    auto* column = new QVBoxLayout(this);
    const int padding = static_cast<int>(Spacing::m);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(static_cast<int>(Spacing::m));

    auto* title = new QLabel(routineText("Schedule this task"), this);
    column->addWidget(title);

    form_ = new RoutineForm(std::move(request), schedule, nextRun, this, std::move(dates),
                            std::move(now));
    form_->setOnChange([this] { refresh(); });
    form_->requestField()->installEventFilter(this);
    column->addWidget(form_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(routineText("Cancel"), this);
    schedule_ = new QPushButton(routineText("Schedule"), this);
    schedule_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(schedule_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(schedule_, &QPushButton::clicked, this, [this] { save(); });

    followStyle(this, [this, title] {
        title->setFont(qFont(Typography::headline()));
        QPalette palette = schedule_->palette();
        palette.setColor(QPalette::Button, qColor(Palette::accent()));
        palette.setColor(QPalette::ButtonText, qColor(Palette::onAccent()));
        schedule_->setPalette(palette);
        update();
    });
    refresh();
}

void ScheduleSheet::refresh() {
    schedule_->setEnabled(savableRequest(form_->request()).has_value());
}

void ScheduleSheet::save() {
    const auto request = savableRequest(form_->request());
    if (!request || !onSave_) {
        return;
    }
    onSave_(*request, form_->schedule(), form_->nextRun());
}

void ScheduleSheet::cancel() {
    if (onCancel_) {
        onCancel_();
    }
}

void ScheduleSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Palette::windowBackground()));
    painter.drawPath(cardShape(QRectF(rect()), Radius::control));
}

bool ScheduleSheet::eventFilter(QObject* watched, QEvent* event) {
    // Return in the request field schedules, as in a one-line field; Shift-Return breaks the line.
    if (watched == form_->requestField() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && !(key->modifiers() & Qt::ShiftModifier)) {
            save();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScheduleSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovin
