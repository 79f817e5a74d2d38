#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/Chromium.h"
#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/RecordingTaskHooks.h"
#include "Support/ScriptedDecisionEngine.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinDaemon/Browsing/FastBrowse.h"

namespace tovin {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// One browser for the whole program; each test drives its own new page through the page engine.
class FastBrowseIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir();
        chromium_ = new test::Chromium(folder_->path());
    }
    static void TearDownTestSuite() {
        delete chromium_;
        delete folder_;
    }

    FastBrowseIntegrationTest() {
        for (const char* name : {"Shop", "ShopCart", "LinkA", "LinkB", "Alert"}) {
            test::LoopbackReply page = test::LoopbackReply::text(
                test::fixture(std::string("Support/Pages/") + name + ".html"));
            page.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name + ".html", page);
        }
        server_.reply("*", "/order", test::LoopbackReply::text("Ordered"));
        target_ = chromium_->openPage();
        tab_ = FastBrowser::attach(chromium_->endpoint(), target_, {});
    }
    ~FastBrowseIntegrationTest() override {
        tab_->close();
        chromium_->closePage(target_);
    }

    std::string run(const std::string& page) {
        FastBrowse browse(tab_, model_, Gatekeeper({}));
        browse.quick = quick_;
        return browse.run(BrowseGoal{.goal = "Put the desk lamp in the cart",
                                     .start = Url::parse(server_.url("/" + page))},
                          {});
    }

    static inline test::TempDir* folder_ = nullptr;
    static inline test::Chromium* chromium_ = nullptr;
    test::LoopbackServer server_;
    std::string target_;
    std::shared_ptr<FastBrowser> tab_;
    std::shared_ptr<test::ScriptedDecisionEngine> quick_ =
        std::make_shared<test::ScriptedDecisionEngine>();
    std::shared_ptr<test::ScriptedInferenceEngine> model_ =
        std::make_shared<test::ScriptedInferenceEngine>();
};

TEST_F(FastBrowseIntegrationTest, ReachesTheShopGoalStepByStep) {
    test::RecordingTaskHooks hooks;
    quick_->thenPick("next", "\u201CAdd to cart\u201D", 0.9)
        .thenPick("next", "\u201CCart\u201D", 0.9)
        .thenPick("next", "the goal is reached", 0.9);
    const std::string report = run("Shop.html");

    EXPECT_THAT(report, StartsWith("Finished"));
    EXPECT_THAT(report, HasSubstr("Steps: opened 127.0.0.1; clicked \u201CAdd to cart\u201D; "
                                  "clicked \u201CCart\u201D\n"));
    EXPECT_THAT(report, HasSubstr("1 \u00D7 Desk lamp"));
    const std::vector<ActivityEntry> activity = hooks.activity();
    ASSERT_EQ(activity.size(), 2u);
    for (const ActivityEntry& entry : activity) {
        EXPECT_EQ(entry.tool, "browse click");
        EXPECT_EQ(entry.host, "127.0.0.1");
        EXPECT_EQ(entry.outcome, "done");
    }
    EXPECT_TRUE(model_->calls().empty());
}

TEST_F(FastBrowseIntegrationTest, AsksBeforeCheckoutAndDoesNothingOnANo) {
    test::RecordingTaskHooks hooks;
    hooks.answer(ApprovalAnswer::declined());
    quick_->thenPick("next", "\u201CCheckout\u201D", 0.9);
    const std::string report = run("ShopCart.html");

    EXPECT_THAT(report, StartsWith("The person said no to \u201CCheckout\u201D. Nothing was done "
                                   "there."));
    ASSERT_EQ(hooks.asked().size(), 1u);
    EXPECT_TRUE(server_.requestsFor("/order").empty());
    const std::vector<ActivityEntry> activity = hooks.activity();
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].outcome, "declined");
}

TEST_F(FastBrowseIntegrationTest, StopsGoingRoundBetweenTwoPages) {
    test::RecordingTaskHooks hooks;
    quick_->pickAlways("next", "\u201CGo to", 0.9);
    const std::string report = run("LinkA.html");

    EXPECT_THAT(report, StartsWith("Stuck: \u201CGo to B\u201D and the steps around it keep "
                                   "leading back to the same page."));
    EXPECT_EQ(hooks.activity().size(), 5u);
}

TEST_F(FastBrowseIntegrationTest, TellsWhatAnAlertSaid) {
    test::RecordingTaskHooks hooks;
    quick_->thenPick("next", "\u201CGreet me\u201D", 0.9)
        .thenPick("next", "the goal is reached", 0.9);
    const std::string report = run("Alert.html");

    EXPECT_THAT(report, StartsWith("Finished."));
    EXPECT_THAT(report, HasSubstr("clicked \u201CGreet me\u201D; the page said \u201CHello from "
                                  "the page\u201D"));
}

}  // namespace
}  // namespace tovin
