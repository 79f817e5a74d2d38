#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinCore/Routines/Schedule.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Text/DateText.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovin {

// The editor of a routine's three values: what to do each time, how often and when next. The
// caller owns the values: every edit is reported through `onChange` at once, and `set…` puts
// the caller's values back in.
class RoutineForm final : public QWidget {
  public:
    // When the routine runs, in one line: "Every Tuesday at 9:41 AM". Depends only on the
    // schedule and on the weekday, day of the month and time of `nextRun`.
    static std::string summary(Schedule schedule, Date nextRun,
                               const text::DateText& dates = text::DateText::current());

    // The locale's short date-and-time format without its seconds: a routine runs at a minute,
    // never at a second ("d MMM yyyy HH:mm:ss" becomes "d MMM yyyy HH:mm").
    static std::string minutesFormat(std::string_view localeFormat);
    // An ICU date pattern in Qt's display-format letters ("M/d/yy, h:mm a" becomes
    // "M/d/yy, h:mm AP"): the date field shows the clock the summary under it uses.
    static std::string qtDisplayFormat(std::string_view icuPattern);

    // `now` is the earliest date the date field offers (a `nextRun` already past is still shown
    // as it is).
    RoutineForm(std::string request, Schedule schedule, Date nextRun, QWidget* parent = nullptr,
                text::DateText dates = text::DateText::current(),
                std::function<Date()> now = &Date::now);

    std::string request() const;
    Schedule schedule() const { return schedule_; }
    Date nextRun() const { return nextRun_; }

    void setRequest(const std::string& request);
    void setSchedule(Schedule schedule);
    void setNextRun(Date nextRun);

    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The fields, for the sheet around the form and for tests.
    QPlainTextEdit* requestField() const { return request_; }
    QComboBox* schedulePicker() const { return picker_; }
    QDateTimeEdit* nextRunPicker() const { return date_; }
    QLabel* summaryLabel() const { return summary_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void changed();
    void fitRequestHeight();

    text::DateText dates_;
    Schedule schedule_;
    Date nextRun_;
    QPlainTextEdit* request_;
    QComboBox* picker_;
    QDateTimeEdit* date_;
    QLabel* summary_;
    std::function<void()> onChange_;
};

// The sheet "Schedule this task", which turns a finished task into a routine. It never closes
// itself: the caller dismisses it from `onSave` or `onCancel`.
class ScheduleSheet final : public QWidget {
  public:
    using SaveAction = std::function<void(const std::string& request, Schedule, Date nextRun)>;

    // The request as it is saved: trimmed of white space and line breaks at both ends; nothing
    // while that leaves it empty.
    static std::optional<std::string> savableRequest(std::string_view request);

    ScheduleSheet(std::string request, Schedule schedule, Date nextRun, SaveAction onSave,
                  std::function<void()> onCancel, QWidget* parent = nullptr,
                  text::DateText dates = text::DateText::current(),
                  std::function<Date()> now = &Date::now);

    RoutineForm* form() const { return form_; }
    QPushButton* scheduleButton() const { return schedule_; }
    QPushButton* cancelButton() const { return cancel_; }

    // What the buttons and their keys (Return, Escape) do.
    void save();
    void cancel();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();

    RoutineForm* form_;
    QPushButton* cancel_;
    QPushButton* schedule_;
    SaveAction onSave_;
    std::function<void()> onCancel_;
};

}  // namespace tovin
