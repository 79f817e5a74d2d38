#include "TovinApp/TaskDetailView/ChatFollow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin {
namespace {

// A view 500 points high; each sample is (offset, content height), taken with the person
// dragging or not.
struct Sample {
    double offset;
    double height;
    bool dragging = false;
};

struct Case {
    std::string name;
    std::vector<Sample> samples;
    bool pinned;
    bool atBottom;
};

TEST(ChatFollowTest, SampleSequences) {
    const std::vector<Case> cases = {
        {"at the bottom", {{500, 1000}}, true, true},
        {"within 32 points counts as the bottom", {{200, 1000}, {469, 1000}}, true, true},
        {"33 points off is not", {{500, 1000}, {467, 1000}}, false, false},
        {"reading up", {{500, 1000}, {300, 1000}}, false, false},
        {"growth below a following view", {{500, 1000}, {500, 1600}, {500, 2200}}, true, false},
        {"growth while reading up does not follow",
         {{500, 1000}, {300, 1000}, {300, 1600}},
         false,
         false},
        {"one point up does not unpin", {{500, 1000}, {499, 1000}, {499, 1040}}, true, false},
        {"one point up while dragging does", {{500, 1000}, {499, 1040, true}}, false, false},
        {"content that shrinks leaves the flag", {{500, 1000}, {300, 900}}, true, false},
        {"back at the bottom pins again", {{500, 1000}, {100, 1000}, {480, 1000}}, true, true},
    };
    for (const Case& each : cases) {
        ChatFollow follow;
        std::optional<ScrollSpot> before;
        for (const Sample& sample : each.samples) {
            follow.setScrolling(sample.dragging);
            const ScrollSpot now = ScrollSpot::make(sample.offset, 500, sample.height);
            if (before && !(now == *before)) {
                follow.sample(*before, now);
            } else if (!before) {
                follow.sample(ScrollSpot::make(0, 500, sample.height), now);
            }
            before = now;
        }
        EXPECT_EQ(follow.pinned(), each.pinned) << each.name;
        EXPECT_EQ(follow.atBottom(), each.atBottom) << each.name;
        EXPECT_EQ(follow.showsJump(), !each.pinned && !each.atBottom) << each.name;
    }
}

TEST(ChatFollowTest, OwnWordsJumpAndANewTaskFollowAgainAndOnlyChangesAreTold) {
    ChatFollow follow;
    int told = 0;
    const auto token = follow.observe([&] { ++told; });
    follow.setPinned(true);
    EXPECT_EQ(told, 0);
    follow.sample(ScrollSpot::make(500, 500, 1000), ScrollSpot::make(100, 500, 1000));
    EXPECT_TRUE(follow.showsJump());
    EXPECT_EQ(told, 2);

    // A new step from the assistant while reading up moves nothing.
    EXPECT_FALSE(follow.stepsChanged(false));
    EXPECT_FALSE(follow.helpChanged());
    EXPECT_TRUE(follow.showsJump());
    // The person's own words follow again.
    EXPECT_TRUE(follow.stepsChanged(true));
    EXPECT_FALSE(follow.showsJump());

    follow.setPinned(false);
    follow.jump();
    EXPECT_TRUE(follow.pinned());
    follow.setPinned(false);
    follow.taskShown();
    EXPECT_TRUE(follow.pinned());
    EXPECT_TRUE(follow.atBottom());
}

}  // namespace
}  // namespace tovin
