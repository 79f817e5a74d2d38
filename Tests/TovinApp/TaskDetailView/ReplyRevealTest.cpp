#include "TovinApp/LiveReply/ReplySlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin {
namespace {

using Reveal = ReplySlot::Reveal;
using namespace std::chrono_literals;

TEST(ReplyRevealTest, TargetByState) {
    TovinTask task(Uuid::random(), "Pay", "Pay", TaskState::running, "Paid.", {}, std::nullopt, {},
                   Date(800'000'000), std::nullopt);
    const LiveText live{"So far", std::nullopt};
    EXPECT_EQ(ReplySlot::target(task, &live), "So far");
    EXPECT_EQ(ReplySlot::target(task, nullptr), std::nullopt);
    task.state = TaskState::done;
    EXPECT_EQ(ReplySlot::target(task, &live), "Paid.");
    for (TaskState state :
         {TaskState::needsYou, TaskState::waiting, TaskState::failed, TaskState::stopped}) {
        task.state = state;
        EXPECT_EQ(ReplySlot::target(task, &live), std::nullopt);
    }
}

TEST(ReplyRevealTest, EachTickRevealsATwelfthOfWhatIsHiddenThenFades) {
    struct Case {
        std::size_t length;
        std::int64_t first;
    };
    for (const Case& each : std::vector<Case>{{100, 9}, {20, 2}, {1, 1}, {13, 2}}) {
        Reveal reveal(Clock::TimePoint{});
        const std::string text(each.length, 'x');
        reveal.tick(text, true, Clock::TimePoint{}, false);
        EXPECT_EQ(reveal.shown(), each.first) << each.length;
    }

    // Counted in characters as seen: "é" written two ways and a flag are one each.
    Reveal reveal(Clock::TimePoint{});
    const std::string text = "e\u0301\u00e9\U0001F1EE\U0001F1F9";
    reveal.tick(text, false, Clock::TimePoint{}, false);
    EXPECT_EQ(reveal.shown(), 2);
    EXPECT_EQ(reveal.visible(text), "e\u0301\u00e9");

    // The fade: 3 a tick up to the length plus 24, eight ticks; then a reply that stopped
    // running ends.
    Reveal faded(Clock::TimePoint{});
    const std::string done = "Done.";
    int ticks = 0;
    Reveal::Tick last;
    while (!last.finished && ticks < 100) {
        last = faded.tick(done, false, Clock::TimePoint{}, false);
        ++ticks;
    }
    EXPECT_EQ(ticks, 3 + 8 + 1);
    EXPECT_EQ(faded.shown(), 5 + 24);
    EXPECT_TRUE(last.keepInView);
    EXPECT_FALSE(faded.streaming(done, false));
    EXPECT_EQ(faded.lead(done), 24);

    // A running reply waits for more.
    Reveal waiting(Clock::TimePoint{});
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(waiting.tick(done, true, Clock::TimePoint{}, false).finished);
    }
    EXPECT_TRUE(waiting.streaming(done, true));
}

TEST(ReplyRevealTest, EverySixthRevealingTickScrolls) {
    Reveal reveal(Clock::TimePoint{});
    const std::string text(1000, 'x');
    std::vector<int> scrolled;
    for (int i = 1; i <= 13; ++i) {
        if (reveal.tick(text, true, Clock::TimePoint{}, false).keepInView) {
            scrolled.push_back(i);
        }
    }
    EXPECT_EQ(scrolled, (std::vector<int>{6, 12}));
}

TEST(ReplyRevealTest, ADoneReplyShowsWholeAndIsNeverRead) {
    Reveal reveal(Clock::TimePoint{});
    reveal.appear(false, false);
    const std::string text = "Saved the September bill.";
    EXPECT_EQ(reveal.visible(text), text);
    EXPECT_FALSE(reveal.streaming(text, false));
    const auto tick = reveal.tick(text, false, Clock::TimePoint{} + 10s, true);
    EXPECT_TRUE(tick.finished);
    EXPECT_EQ(tick.speak, std::nullopt);

    // Reduced motion while running: whole at once, nothing read until the end, then all of it.
    Reveal still(Clock::TimePoint{});
    still.appear(true, true);
    EXPECT_EQ(still.visible(text), text);
    EXPECT_EQ(still.tick(text, true, Clock::TimePoint{} + 10s, true).speak, std::nullopt);
    EXPECT_EQ(still.tick(text, false, Clock::TimePoint{} + 10s, true).speak, text);
}

// Ticks every 33 ms from `from` to `until`, collecting what is spoken with the time of each.
std::vector<std::pair<std::string, Clock::Duration>> speak(Reveal& reveal, std::string_view text,
                                                           bool running, Clock::Duration from,
                                                           Clock::Duration until) {
    std::vector<std::pair<std::string, Clock::Duration>> out;
    for (Clock::Duration at = from; at <= until; at += Reveal::tickEvery) {
        const auto tick = reveal.tick(text, running, Clock::TimePoint{} + at, true);
        if (tick.speak) {
            out.emplace_back(*tick.speak, at);
        }
        if (tick.finished) {
            break;
        }
    }
    return out;
}

TEST(ReplyRevealTest, AnnouncementsAreWholeSentencesTwoSecondsApart) {
    Reveal reveal(Clock::TimePoint{});
    // Nothing is read within 2 s of the slot's start.
    EXPECT_TRUE(speak(reveal, "The bill is saved.", true, 0s, 1900ms).empty());
    // More text: what is revealed of it, up to its last finished sentence, is read; the started
    // sentence waits.
    const std::string text = "The bill is saved. It was 48 euros. The gas bill comes next week";
    const auto spoken = speak(reveal, text, true, 2s, 4s);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].first, "The bill is saved. It was 48 euros.");
    // The final call reads the rest at once, however short.
    const auto rest = speak(reveal, text, false, 4s, 5s);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].first, "The gas bill comes next week");

    // A blank line is counted and restarts the wait, but says nothing.
    Reveal blank(Clock::TimePoint{});
    EXPECT_EQ(blank.tick(" \nSecond line.", true, Clock::TimePoint{} + 3s, true).speak,
              std::nullopt);
    EXPECT_EQ(blank.announced(), 2);
    EXPECT_EQ(blank.lastAnnounced(), Clock::TimePoint{} + 3s);
    // Screen reader off: nothing is counted.
    Reveal off(Clock::TimePoint{});
    for (int i = 0; i < 40; ++i) {
        off.tick(text, false, Clock::TimePoint{} + 5s, false);
    }
    EXPECT_EQ(off.announced(), 0);
}

TEST(ReplyRevealTest, AReplacedTextIsRevealedAndReadFromItsStart) {
    Reveal reveal(Clock::TimePoint{} - 10s);
    const std::string draft = "Looking at the bills now. One moment";
    speak(reveal, draft, true, 0s, 3s);
    ASSERT_EQ(reveal.shown(), 36 + 24);
    ASSERT_EQ(reveal.announced(), 25);
    // The final status is not the draft: its start is shown and read, not skipped.
    const std::string status = "Saved. The September bill is in Accounting.";
    reveal.tick(status, false, Clock::TimePoint{} + 4s, true);
    EXPECT_LT(reveal.shown(), 10);
    std::string all;
    for (const auto& [chunk, at] : speak(reveal, status, false, 4033ms, 10s)) {
        all += (all.empty() ? "" : " ") + chunk;
    }
    EXPECT_EQ(all, status);

    // A draft that only grew goes on where it was.
    Reveal growing(Clock::TimePoint{});
    speak(growing, "Looking", true, 0s, 1s);
    const std::int64_t before = growing.shown();
    growing.tick("Looking at it", true, Clock::TimePoint{} + 2s, false);
    EXPECT_GT(growing.shown(), before);
}

}  // namespace
}  // namespace tovin
