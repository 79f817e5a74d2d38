#include "TovinApp/Window/RoutineDetailView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/RoutineDraft.h"
#include "TovinApp/Window/SidebarDialogs.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

const Date kRoutineNow = *Date::parseIso8601("2027-03-10T09:00:00Z");

Routine plants() {
    return Routine(Uuid::random(), "Water the plants", Schedule::daily,
                   *Date::parseIso8601("2027-03-11T08:00:00Z"));
}

struct DraftCase {
    const char* name;
    std::function<void(RoutineDraft&)> edit;
    bool canSave;
    std::optional<std::string> runNow;
};

void PrintTo(const DraftCase& c, std::ostream* out) {
    *out << c.name;
}

class RoutineDraftTable : public ::testing::TestWithParam<DraftCase> {};

TEST_P(RoutineDraftTable, SaveAndRunNowFollowTheDraft) {
    RoutineDraft draft(plants());
    GetParam().edit(draft);
    EXPECT_EQ(draft.canSave(), GetParam().canSave);
    EXPECT_EQ(draft.runNowRequest(), GetParam().runNow);
}

INSTANTIATE_TEST_SUITE_P(
    RoutineDetail, RoutineDraftTable,
    ::testing::Values(
        DraftCase{"unchanged", [](RoutineDraft&) {}, false, "Water the plants"},
        DraftCase{"scheduleOnly", [](RoutineDraft& d) { d.setSchedule(Schedule::weekly); }, true,
                  "Water the plants"},
        DraftCase{
            "nextRunOnly",
            [](RoutineDraft& d) { d.setNextRun(*Date::parseIso8601("2027-04-01T08:00:00Z")); },
            true, "Water the plants"},
        DraftCase{"editedRequest", [](RoutineDraft& d) { d.setRequest("Water the roses"); }, true,
                  "Water the roses"},
        DraftCase{"blankRequest", [](RoutineDraft& d) { d.setRequest(" \n\t "); }, false,
                  std::nullopt},
        DraftCase{"editedBack",
                  [](RoutineDraft& d) {
                      d.setRequest("x");
                      d.setRequest("Water the plants");
                  },
                  false, "Water the plants"}),
    [](const ::testing::TestParamInfo<DraftCase>& info) { return info.param.name; });

TEST(RoutineDetailTest, TheStoreMovingTheNextRunKeepsWhatThePersonTyped) {
    const Routine stored = plants();
    RoutineDraft draft(stored);
    draft.setRequest("Water the plants and the herbs");
    // The routine clock writes the next run: the typed request stays, the date follows.
    Routine moved = stored;
    moved.nextRun = *Date::parseIso8601("2027-03-12T08:00:00Z");
    draft.follow(moved);
    EXPECT_EQ(draft.draft().request, "Water the plants and the herbs");
    EXPECT_EQ(draft.draft().nextRun, moved.nextRun);
    EXPECT_TRUE(draft.canSave());
    // The save comes back: nothing is left to save.
    draft.follow(draft.draft());
    EXPECT_EQ(draft.draft(), draft.routine());
    EXPECT_FALSE(draft.canSave());
    // Another routine replaces the draft, edits and all.
    draft.setSchedule(Schedule::monthly);
    const Routine other(Uuid::random(), "Back up the photos", Schedule::weekly, moved.nextRun);
    draft.follow(other);
    EXPECT_EQ(draft.draft(), other);
}

TEST(RoutineDetailTest, ANextRunThePersonSetsIsWhatLaterRunsCountFrom) {
    Routine stored = plants();
    stored.anchor = *Date::parseIso8601("2027-01-31T08:00:00Z");
    RoutineDraft draft(stored);
    // Another request or schedule keeps the routine's own time and day.
    draft.setSchedule(Schedule::monthly);
    EXPECT_EQ(draft.draft().anchor, stored.anchor);
    // A new next run is the new starting point; set back, the old one holds again.
    draft.setNextRun(*Date::parseIso8601("2027-04-01T08:00:00Z"));
    EXPECT_EQ(draft.draft().anchor, std::nullopt);
    draft.setNextRun(stored.nextRun);
    EXPECT_EQ(draft.draft().anchor, stored.anchor);
    // Kept across the store moving the routine on.
    draft.setNextRun(*Date::parseIso8601("2027-04-01T08:00:00Z"));
    Routine moved = stored;
    moved.nextRun = *Date::parseIso8601("2027-03-12T08:00:00Z");
    draft.follow(moved);
    EXPECT_EQ(draft.draft().nextRun, *Date::parseIso8601("2027-04-01T08:00:00Z"));
    EXPECT_EQ(draft.draft().anchor, std::nullopt);
}

struct RoutinePageFixture {
    RoutinePageFixture() {
        testing::qtTestApp();
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.now = [] { return kRoutineNow; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(
            std::vector<TovinTask>{}, std::vector<Routine>{first, second}, std::move(services));
    }
    std::vector<std::string> started() {
        store->settleRequests();
        std::vector<std::string> requests;
        for (const auto& call : backend->calls("start")) {
            requests.push_back(call.texts.at(0));
        }
        return requests;
    }

    Routine first = plants();
    Routine second{Uuid::random(), "Back up the photos", Schedule::weekly,
                   *Date::parseIso8601("2027-03-14T20:00:00Z")};
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>(kRoutineNow);
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
};

void pressReturn(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(RoutineDetailTest, ThePageSavesRunsAndDeletesThroughTheStore) {
    RoutinePageFixture fixture;
    PrototypeStore& store = *fixture.store;
    MainWindow window(store, [](const std::string&) {});
    store.setSelection(SidebarItem::routine(fixture.first.id()));
    RoutineDetailView* page = window.routinePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window.detail(), page);
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->runNowButton()->isEnabled());

    // Only the schedule changed: Save is offered.
    page->form()->schedulePicker()->setCurrentIndex(static_cast<int>(Schedule::weekly));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    page->form()->schedulePicker()->setCurrentIndex(static_cast<int>(Schedule::daily));
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Run Now with unsaved text starts it; the stored routine keeps its request.
    page->form()->requestField()->setPlainText("Water the roses");
    page->runNowButton()->click();
    EXPECT_EQ(fixture.started(), std::vector<std::string>{"Water the roses"});
    EXPECT_EQ(store.routines().at(0), fixture.first);
    EXPECT_EQ(store.selection(), SidebarItem::routine(fixture.first.id()));
    // A blank request starts nothing, and Run Now stays enabled.
    page->form()->requestField()->setPlainText("   ");
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->runNowButton()->isEnabled());
    page->runNowButton()->click();
    EXPECT_EQ(fixture.started().size(), 1U);

    // The clock writes a new next run while a request is being typed: the typing stays.
    page->form()->requestField()->setPlainText("Water the roses at dawn");
    Routine moved = fixture.first;
    moved.nextRun = *Date::parseIso8601("2027-03-12T08:00:00Z");
    store.updateRoutine(moved);
    ASSERT_EQ(window.routinePage(), page);
    EXPECT_EQ(page->form()->requestField()->toPlainText(), "Water the roses at dawn");
    EXPECT_EQ(page->draft().draft().nextRun, moved.nextRun);

    // Return in the request field saves; the saved routine comes back and Save is off again.
    pressReturn(page->form()->requestField());
    EXPECT_EQ(store.routines().at(0).request, "Water the roses at dawn");
    EXPECT_EQ(store.routines().at(0).nextRun, moved.nextRun);
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // The confirmation names the stored request, not the one on the form.
    page->form()->requestField()->setPlainText("Something else");
    page->askToDelete();
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->messageLabel()->text().toStdString(),
              "Tovin stops running “Water the roses at dawn”. Past tasks stay in the list.");
    page->confirmation()->cancelButton()->click();
    EXPECT_EQ(store.routines().size(), 2U);

    // Another routine replaces the edits.
    store.setSelection(SidebarItem::routine(fixture.second.id()));
    ASSERT_EQ(window.routinePage(), page);
    EXPECT_EQ(page->form()->requestField()->toPlainText(), "Back up the photos");
    EXPECT_EQ(page->draft().draft(), fixture.second);
    EXPECT_FALSE(page->saveButton()->isEnabled());

    page->askToDelete();
    page->confirmation()->confirmButton()->click();
    EXPECT_EQ(store.routines().size(), 1U);
    EXPECT_FALSE(store.selection());
    EXPECT_EQ(window.routinePage(), nullptr);
}

}  // namespace
}  // namespace tovin
