#include "TovinOska/Prompts/Playbooks.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(PlaybooksTest, TipNeedsAConfidentChoiceWithAKnownLabel) {
    const std::string emailTip = Playbooks::tips().at("email");
    struct Case {
        std::optional<DecisionAnswer> answer;
        std::optional<std::string> tip;
    };
    const std::vector<Case> cases{
        {DecisionAnswer::Choice{"email", 0.6}, emailTip},
        {DecisionAnswer::Choice{"email", 0.59}, std::nullopt},
        {DecisionAnswer::Choice{"gardening", 0.9}, std::nullopt},
        {DecisionAnswer::YesNo{0.99}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Playbooks::tip(c.answer, 0.6), c.tip);
    }
}

TEST(PlaybooksTest, TaskTypeQuestionOffersEveryTypeWithATip) {
    const auto* choice = Playbooks::taskTypeQuestion().as<DecisionQuestion::Choice>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->instructions, "What kind of computer chore is this?");
    ASSERT_EQ(choice->options.size(), 6u);
    EXPECT_EQ(choice->options[0].label, "download documents");
    for (const auto& option : choice->options) {
        EXPECT_TRUE(Playbooks::tips().contains(option.label)) << option.label;
    }
    EXPECT_NE(Playbooks::signInQuestion().as<DecisionQuestion::YesNo>(), nullptr);
}

}  // namespace
}  // namespace tovin
