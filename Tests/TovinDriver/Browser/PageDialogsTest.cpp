#include "Browser/PageDialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace tovin::driver {
namespace {

using namespace std::chrono_literals;

TEST(PageDialogsTest, NamesWhatEachPageShowedOnceAndKnowsAPageThatKeepsOpeningThem) {
    PageDialogs dialogs;
    const auto at = PageDialogs::Clock::now();
    EXPECT_EQ(dialogs.takeLine("s1"), "");
    dialogs.opened("s1", "alert", at);
    EXPECT_EQ(dialogs.takeLine("s1"), "The page showed an alert; Tovin closed it.");
    EXPECT_EQ(dialogs.takeLine("s1"), "") << "said once";

    dialogs.opened("s1", "confirm", at);
    dialogs.opened("s1", "prompt", at);
    dialogs.opened("s1", "prompt", at);
    dialogs.opened("s2", "alert", at);
    EXPECT_EQ(dialogs.takeLine("s1"),
              "The page showed a confirmation and 2 prompts; Tovin closed them.");
    EXPECT_EQ(dialogs.takeLine("s2"), "The page showed an alert; Tovin closed it.");

    // Twenty within ten seconds: a page that keeps opening them; spread out, one that does not.
    for (int n = 0; n < 19; ++n) {
        dialogs.opened("loop", "alert", at + n * 10ms);
        dialogs.opened("slow", "alert", at + n * 1s);
    }
    EXPECT_FALSE(dialogs.keepsOpening("loop", at + 1s));
    dialogs.opened("loop", "alert", at + 190ms);
    dialogs.opened("slow", "alert", at + 19s);
    EXPECT_TRUE(dialogs.keepsOpening("loop", at + 1s));
    EXPECT_FALSE(dialogs.keepsOpening("slow", at + 19s));
    EXPECT_FALSE(dialogs.keepsOpening("loop", at + 11s)) << "stopped since";
    EXPECT_EQ(dialogs.takeLine("loop", true),
              "The page showed 20 alerts; Tovin closed them and left the page, which kept "
              "opening more.");
    EXPECT_FALSE(dialogs.keepsOpening("loop", at + 1s)) << "left";
    // Left with every dialog named before: the line still says why.
    for (int n = 0; n < 20; ++n) {
        dialogs.opened("named", "alert", at + n * 10ms);
    }
    dialogs.takeLine("named");
    EXPECT_TRUE(dialogs.keepsOpening("named", at + 1s));
    EXPECT_EQ(dialogs.takeLine("named", true), "The page kept opening dialogs; Tovin left it.");
}

// A page's question before it is left is answered by staying, unless leaving was allowed for the
// act under way; the allowance is spent by one question. A stay the act took is not named again.
TEST(PageDialogsTest, APageIsLeftOverItsQuestionOnlyWhenAllowed) {
    PageDialogs dialogs;
    EXPECT_FALSE(dialogs.opened("s", "confirm"));
    EXPECT_FALSE(dialogs.opened("s", "beforeunload"));
    EXPECT_EQ(dialogs.takeStayed("s"), 1u);
    EXPECT_EQ(dialogs.takeStayed("s"), 0u);
    EXPECT_EQ(dialogs.takeLine("s"), "The page showed a confirmation; Tovin closed it.");

    dialogs.allowLeaving("s", true);
    EXPECT_FALSE(dialogs.opened("other", "beforeunload")) << "only the page allowed";
    EXPECT_TRUE(dialogs.opened("s", "beforeunload"));
    EXPECT_FALSE(dialogs.opened("s", "beforeunload")) << "spent";
    EXPECT_EQ(dialogs.takeLine("s"),
              "The page Tovin left asked whether to leave it; Tovin left, as you agreed. The page "
              "asked whether to leave it, as what was typed there is not saved; Tovin stayed on "
              "it.");
    dialogs.allowLeaving("s", true);
    dialogs.allowLeaving("s", false);
    EXPECT_FALSE(dialogs.opened("s", "beforeunload")) << "withdrawn";
}

}  // namespace
}  // namespace tovin::driver
