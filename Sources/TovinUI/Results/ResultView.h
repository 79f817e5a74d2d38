#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "TovinCore/Routines/Schedule.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinUI/RoutineForm.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tovin {

class InlinePreview;
class ResultRow;
class RoutineScheduler;

// What came of a finished task: its summary, a row for each result with the picture of an image
// or PDF under it, the caller's extra content, and the follow-ups (schedule the task, remember
// something, save it as a skill) with the caller's saving control at the row's far end. It keeps
// nothing of its own but whether the schedule sheet is open; every value and action is the
// caller's, called on the main thread.
//
// Threads: the main thread; the rules run anywhere.
class ResultView final : public QWidget {
  public:
    struct Content {
        std::string summary;  // Markdown
        std::vector<TaskResult> results;
        Schedule suggestedSchedule = Schedule::daily;
        std::string request;
        // The one web page among the results that can be reloaded.
        std::optional<Url> reloadPage;
        // The caller's extra content and saving control; the view takes them over.
        QWidget* extra = nullptr;
        QWidget* saving = nullptr;
    };

    struct Actions {
        std::function<void(const TaskResult&)> onOpen;
        std::function<void(const std::string& request, Schedule, Date firstRun)> onSchedule;
        std::function<void()> onRemember;
        // Absent: no "Save as Skill" button.
        std::function<void()> onSaveSkill;
        std::function<void()> onReload;
        // Opens the preview window on a file.
        std::function<void(const Url&)> openPreview;
    };

    // Whether the summary is shown as one headline: no line break and at most 90 characters.
    static bool isShortSummary(std::string_view summary);
    // Whether the row of `result` offers the reload: its location equals `reloadPage`.
    static bool offersReload(const TaskResult& result, const std::optional<Url>& reloadPage);
    // Whether a picture is shown under the result's row.
    static bool showsInlinePreview(const TaskResult& result);
    // The schedule sheet's first run: one calendar day after `now` at the same time of day, or
    // `now` when the calendar cannot count it.
    static Date firstRun(Date now, const RoutineScheduler& scheduler);

    // `now` is read each time the schedule sheet opens.
    ResultView(Content content, Actions actions, QWidget* parent = nullptr,
               std::function<Date()> now = &Date::now);

    QWidget* summaryView() const { return summary_; }
    const std::vector<ResultRow*>& rows() const { return rows_; }
    const std::vector<InlinePreview*>& previews() const { return previews_; }
    QAbstractButton* scheduleButton() const { return schedule_; }
    QAbstractButton* rememberButton() const { return remember_; }
    QAbstractButton* saveSkillButton() const { return saveSkill_; }
    // The schedule sheet while it is open.
    ScheduleSheet* scheduleSheet() const { return sheet_; }
    bool scheduling() const { return sheet_ != nullptr; }
    // The action row's buttons, in order.
    std::vector<QAbstractButton*> actionButtons() const;

    void toggleScheduling();

  private:
    void openSheet();
    void closeSheet();
    // A picture of `of` laid over its place, with an opacity effect to fade it by.
    QLabel* fadingPicture(QWidget* of);

    Content content_;
    Actions actions_;
    std::function<Date()> now_;
    QVBoxLayout* layout_;
    QWidget* summary_ = nullptr;
    std::vector<ResultRow*> rows_;
    std::vector<InlinePreview*> previews_;
    QAbstractButton* schedule_ = nullptr;
    QAbstractButton* remember_ = nullptr;
    QAbstractButton* saveSkill_ = nullptr;
    QPointer<ScheduleSheet> sheet_;
};

}  // namespace tovin
