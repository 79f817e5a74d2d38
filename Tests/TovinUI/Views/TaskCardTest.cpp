#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "TovinUI/LiveScreen.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TaskCard.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

TovinTask cardTask(TaskState state, std::string status) {
    return TovinTask(Uuid::random(), "Book a table", "Dinner on Friday", state, std::move(status),
                     {}, std::nullopt, {}, Date(0), std::nullopt);
}

TEST(TaskCardTest, ScreenAndButtonsOnlyWhileLive) {
    testing::qtTestApp();
    testing::useFixedAppearance(Appearance{false, true, false});
    int stops = 0;
    int takeOvers = 0;
    int opens = 0;
    QLabel* picture = nullptr;
    int built = 0;
    TaskCard card(cardTask(TaskState::running, "Reading the menu"),
                  TaskCard::Actions{[&] { ++stops; }, [&] { ++takeOvers; }, [&] { ++opens; }}, [&] {
                      ++built;
                      picture = new QLabel(QStringLiteral("frame"));
                      return picture;
                  });
    card.show();
    struct Case {
        TaskState state;
        bool live;
    };
    for (const Case& c : {Case{TaskState::needsYou, true}, Case{TaskState::running, true},
                          Case{TaskState::waiting, false}, Case{TaskState::done, false},
                          Case{TaskState::failed, false}, Case{TaskState::stopped, false}}) {
        card.setTask(cardTask(c.state, ""));
        EXPECT_EQ(TaskCard::isLive(c.state), c.live);
        EXPECT_EQ(card.screenButton()->screen()->isActive(), c.live);
        EXPECT_EQ(picture->isVisible(), c.live);
        EXPECT_EQ(card.takeOverButton()->isVisible(), c.live);
        EXPECT_EQ(card.stopButton()->isVisible(), c.live);
        // No fallback text for an empty status; the header is still there.
        EXPECT_EQ(card.statusLine()->text(), QString());
        EXPECT_EQ(card.titleLine()->text(), QStringLiteral("Dinner on Friday"));
        card.screenButton()->click();
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(opens, 6);
    card.setTask(cardTask(TaskState::needsYou, ""));
    card.takeOverButton()->click();
    card.stopButton()->click();
    EXPECT_EQ(takeOvers, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(readAccessible(card.screenButton()).name, QStringLiteral("Open task"));
    EXPECT_EQ(readAccessible(card.screenButton()).childCount, 0);
}

TEST(TaskCardTest, StatusFadesIntoTheNextAndIsShownVerbatim) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    TaskCard card(cardTask(TaskState::running, "Reading the menu"), {}, nullptr);
    card.show();
    card.setTask(cardTask(TaskState::running, "**Choosing** a time"));
    EXPECT_TRUE(card.statusLine()->isFading());
    EXPECT_EQ(card.statusLine()->text(), QStringLiteral("**Choosing** a time"));

    testing::useFixedAppearance(Appearance{false, true, false});
    card.setTask(cardTask(TaskState::running, "Booked"));
    EXPECT_FALSE(card.statusLine()->isFading());
}

}  // namespace
}  // namespace tovin
