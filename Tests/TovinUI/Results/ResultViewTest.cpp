#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ResultsTestSupport.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Markdown/MarkdownView.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/ResultRow.h"
#include "TovinUI/Results/ResultView.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

TaskResult result(TaskResult::Kind kind, const std::string& location) {
    return TaskResult{Uuid::random(), kind, "Item", Url::parse(location)};
}

struct ViewFixture {
    ViewFixture() {
        testing::qtTestApp();
        testing::useFixedAppearance(Appearance{.reduceMotion = true});
    }

    std::unique_ptr<ResultView> make(ResultView::Content content, bool withSkill = true) {
        ResultView::Actions actions;
        actions.onOpen = [this](const TaskResult& opened) { this->opened.push_back(opened); };
        actions.onSchedule = [this](const std::string& request, Schedule schedule, Date) {
            scheduled.push_back({request, schedule});
        };
        actions.onRemember = [this] { ++remembered; };
        if (withSkill) {
            actions.onSaveSkill = [this] { ++skills; };
        }
        actions.onReload = [this] { ++reloads; };
        return std::make_unique<ResultView>(std::move(content), std::move(actions));
    }

    std::vector<TaskResult> opened;
    std::vector<std::pair<std::string, Schedule>> scheduled;
    int remembered = 0;
    int skills = 0;
    int reloads = 0;
};

// MarkdownView has no meta-object of its own, so it is looked for by its C++ type.
bool holdsMarkdownView(QWidget* widget) {
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), [](QWidget* child) {
        return dynamic_cast<MarkdownView*>(child) != nullptr;
    });
}

TEST(ResultView, SummaryLineByLengthAndForm) {
    ViewFixture fixture;
    const auto empty = fixture.make(
        {.summary = "", .results = {result(TaskResult::Kind::folder, "file:///tmp/out/")}});
    EXPECT_EQ(empty->summaryView(), nullptr);
    EXPECT_EQ(empty->layout()->itemAt(0)->widget(), empty->rows().front());

    const auto shortOne = fixture.make({.summary = "Wrote **three** files with `make`"});
    LinkText* headline = nullptr;
    for (QWidget* child : shortOne->summaryView()->findChildren<QWidget*>()) {
        if (auto* text = dynamic_cast<LinkText*>(child)) {
            headline = text;
        }
    }
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(headline->toPlainText().toStdString(), "Wrote three files with make");
    EXPECT_FALSE(holdsMarkdownView(shortOne->summaryView()));

    const auto longOne = fixture.make({.summary = std::string(91, 'a')});
    EXPECT_TRUE(holdsMarkdownView(longOne->summaryView()));
    const auto twoLines = fixture.make({.summary = "Done.\nAll of it."});
    EXPECT_TRUE(holdsMarkdownView(twoLines->summaryView()));
}

TEST(ResultView, RowsPreviewsAndReload) {
    ViewFixture fixture;
    const std::string page = "https://example.com/report";
    auto view = fixture.make({
        .summary = "Done",
        .results = {result(TaskResult::Kind::link, page), result(TaskResult::Kind::file, page),
                    result(TaskResult::Kind::link, page + "/"),
                    result(TaskResult::Kind::file, "file:///tmp/out/chart.png"),
                    result(TaskResult::Kind::folder, "file:///tmp/out/pictures.png"),
                    result(TaskResult::Kind::file, "file:///tmp/out/notes.txt")},
        .reloadPage = Url::parse(page),
    });
    ASSERT_EQ(view->rows().size(), 6u);
    EXPECT_NE(view->rows()[0]->reloadButton(), nullptr);
    EXPECT_NE(view->rows()[1]->reloadButton(), nullptr);
    EXPECT_EQ(view->rows()[2]->reloadButton(), nullptr);
    view->rows()[1]->reloadButton()->click();
    EXPECT_EQ(fixture.reloads, 1);
    // Only the PNG file gets a picture, straight under its row.
    ASSERT_EQ(view->previews().size(), 1u);
    EXPECT_EQ(view->layout()->indexOf(view->previews()[0]),
              view->layout()->indexOf(view->rows()[3]) + 1);
}

TEST(ResultView, NoResultsPutTheExtraUnderTheSummary) {
    ViewFixture fixture;
    auto* extra = new QLabel("Page preview");
    auto view = fixture.make({.summary = "Done", .extra = extra});
    EXPECT_TRUE(view->rows().empty());
    EXPECT_EQ(view->layout()->indexOf(extra), 1);
}

TEST(ResultView, FollowUpButtons) {
    ViewFixture fixture;
    auto withoutSkill = fixture.make({.summary = "Done"}, false);
    ASSERT_EQ(withoutSkill->actionButtons().size(), 2u);
    EXPECT_EQ(withoutSkill->actionButtons()[0]->text().toStdString(), "Schedule\u2026");
    EXPECT_EQ(withoutSkill->actionButtons()[1]->text().toStdString(), "Remember");

    auto* saving = new QPushButton("Save Files");
    auto withSkill = fixture.make({.summary = "Done", .saving = saving});
    ASSERT_EQ(withSkill->actionButtons().size(), 3u);
    withSkill->actionButtons()[1]->click();
    withSkill->actionButtons()[2]->click();
    EXPECT_EQ(fixture.remembered, 1);
    EXPECT_EQ(fixture.skills, 1);
    // The saving control sits at the far end of the action row.
    QLayout* row = saving->parentWidget()->layout();
    EXPECT_EQ(row->indexOf(saving), row->count() - 1);
}

TEST(ResultView, ScheduleSheetTogglesAndSavesOnce) {
    ViewFixture fixture;
    auto view = fixture.make({.summary = "Done",
                              .suggestedSchedule = Schedule::weekly,
                              .request = "Summarise my inbox"});
    view->scheduleButton()->click();
    ASSERT_TRUE(view->scheduling());
    view->scheduleButton()->click();
    EXPECT_FALSE(view->scheduling());
    EXPECT_TRUE(fixture.scheduled.empty());

    view->scheduleButton()->click();
    ASSERT_NE(view->scheduleSheet(), nullptr);
    // In place: the last child of the view.
    EXPECT_EQ(view->layout()->indexOf(view->scheduleSheet()), view->layout()->count() - 1);
    view->scheduleSheet()->save();
    ASSERT_EQ(fixture.scheduled.size(), 1u);
    EXPECT_EQ(fixture.scheduled[0].first, "Summarise my inbox");
    EXPECT_EQ(fixture.scheduled[0].second, Schedule::weekly);
    EXPECT_FALSE(view->scheduling());
}

TEST(ResultView, TheScheduleSheetNeverDrawsThroughAnOpacityEffect) {
    for (const bool reduceMotion : {true, false}) {
        ViewFixture fixture;
        testing::useFixedAppearance(Appearance{.reduceMotion = reduceMotion});
        auto view = fixture.make({.summary = "Done", .request = "Summarise my inbox"});
        view->show();
        view->scheduleButton()->click();
        ASSERT_NE(view->scheduleSheet(), nullptr);
        QWidget* sheet = view->scheduleSheet();
        // Its text field through an effect comes out grey and cut: the sheet draws itself, from
        // its first frame to its last, and shows once any fade has run.
        EXPECT_EQ(sheet->graphicsEffect(), nullptr);
        EXPECT_TRUE(testing::runEventsUntil([sheet] { return sheet->isVisible(); },
                                            std::chrono::seconds(5)))
            << (reduceMotion ? "without motion" : "after the fade");
        EXPECT_EQ(sheet->graphicsEffect(), nullptr);
    }
}

}  // namespace
}  // namespace tovin
