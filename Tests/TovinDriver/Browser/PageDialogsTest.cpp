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
    dialogs.opened("s1", "beforeunload", at);
    dialogs.opened("s2", "alert", at);
    EXPECT_EQ(dialogs.takeLine("s1"),
              "The page showed a confirmation and 2 prompts; Tovin closed them. The page Tovin "
              "left asked it to stay; Tovin left anyway.");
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
    EXPECT_TRUE(PageDialogs::accepts("beforeunload"));
    EXPECT_FALSE(PageDialogs::accepts("confirm"));
}

}  // namespace
}  // namespace tovin::driver
