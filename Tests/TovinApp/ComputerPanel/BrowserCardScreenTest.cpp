// The task page's browser cards show the task's screen while it works, its mark afterwards.
#include <gtest/gtest.h>

#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/TaskDetailView/TaskPageFixture.h"
#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserThumbnail.h"

namespace tovin {
namespace {

using test::pageStep;
using test::pageTask;

// Our widgets carry no meta-object, so findChild can't tell them apart.
template <typename View>
View* inside(QWidget* parent) {
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<View*>(child)) {
            return view;
        }
    }
    return nullptr;
}

TEST(BrowserCardScreenTest, ALiveCardFillsWithTheTaskScreenAndAnEndedOneShowsItsMark) {
    TovinTask task = pageTask(TaskState::running,
                              {pageStep("Opened the site"),
                               pageStep("voltia.example", TaskStep::Sender::assistant, "safari")});
    test::PageFixture fixture({task});
    fixture.show(task.id());
    auto* card = fixture.page->findChild<BrowserCard*>("browserCard");
    ASSERT_NE(card, nullptr);
    auto* screen = inside<TaskScreen>(card);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->live(), nullptr);
    EXPECT_TRUE(screen->live()->fills());
    EXPECT_EQ(screen->task(), task.id());

    task.state = TaskState::done;
    fixture.receive(task);
    card = dynamic_cast<BrowserCard*>(fixture.page->entryViews().back());
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->content().live);
    EXPECT_EQ(fixture.page->task()->state, TaskState::done);
    EXPECT_NE(inside<BrowserThumbnail>(card), nullptr);
    EXPECT_EQ(inside<TaskScreen>(card), nullptr);
}

}  // namespace
}  // namespace tovin
