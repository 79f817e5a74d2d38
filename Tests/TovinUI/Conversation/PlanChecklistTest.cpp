#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/PlanChecklist.h"

namespace tovin {
namespace {

std::vector<PlanItem> makePlan(const std::vector<bool>& done) {
    std::vector<PlanItem> plan;
    for (std::size_t i = 0; i < done.size(); ++i) {
        plan.push_back(PlanItem{"Step " + std::to_string(i + 1), done[i], std::nullopt});
    }
    return plan;
}

TEST(PlanChecklistRulesTest, TheCurrentItemIsNumberedByItsPlaceInThePlan) {
    EXPECT_EQ(PlanChecklist::current({}), std::nullopt);

    const std::vector<PlanItem> allDone = makePlan({true, true});
    EXPECT_EQ(PlanChecklist::current(allDone), std::nullopt);
    for (std::size_t i = 0; i < allDone.size(); ++i) {
        EXPECT_EQ(PlanChecklist::look(allDone, i),
                  (PlanChecklist::Look{"checkmark.circle.fill", Palette::done(), "done"}));
    }

    const std::vector<PlanItem> secondDone = makePlan({false, true, false});
    EXPECT_EQ(PlanChecklist::current(secondDone), 0U);
    EXPECT_EQ(PlanChecklist::look(secondDone, 0),
              (PlanChecklist::Look{"1.circle", Palette::accent(), "in progress"}));
    EXPECT_EQ(PlanChecklist::look(secondDone, 1).symbol, "checkmark.circle.fill");
    EXPECT_EQ(PlanChecklist::look(secondDone, 2),
              (PlanChecklist::Look{"circle", Palette::secondaryText(), "to do"}));
    EXPECT_EQ(PlanChecklist::accessibilityLabel(secondDone, 0), "Step 1, in progress");
    EXPECT_EQ(PlanChecklist::accessibilityLabel(secondDone, 1), "Step 2, done");
    EXPECT_EQ(PlanChecklist::accessibilityLabel(secondDone, 2), "Step 3, to do");

    const std::vector<PlanItem> fourDone = makePlan({true, true, true, true, false, false});
    EXPECT_EQ(PlanChecklist::look(fourDone, 4).symbol, "5.circle");
    EXPECT_EQ(PlanChecklist::look(fourDone, 5).symbol, "circle");
}

TEST(PlanChecklistRulesTest, AnAnsweredQuestionIsReadAsOneSentence) {
    EXPECT_EQ(AnsweredQuestion::accessibilityLabel("Which table?", "By the window"),
              "Which table? You chose By the window");
}

}  // namespace
}  // namespace tovin
