#include "TovinOska/Prompts/TaskWeight.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Support/Printable.h"

namespace tovin {
namespace {

struct WeightCase {
    std::string request;
    std::optional<bool> light;  // guess
    bool shortQuestion = false;
};

void PrintTo(const WeightCase& c, std::ostream* os) {
    *os << test::printable(c.request, 60);
}

class TaskWeightTest : public ::testing::TestWithParam<WeightCase> {};

TEST_P(TaskWeightTest, WeighsTheRequest) {
    EXPECT_EQ(TaskWeight::guess(GetParam().request), GetParam().light);
    EXPECT_EQ(TaskWeight::shortQuestion(GetParam().request), GetParam().shortQuestion);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskWeightTest,
    ::testing::Values(
        WeightCase{"", true}, WeightCase{" ?! … ", true, true}, WeightCase{"Hello!", true},
        WeightCase{"  Thank you.  ", true}, WeightCase{"¡Hola!", true},
        WeightCase{"Buenos días", true}, WeightCase{"hi there", true},
        WeightCase{"Good morning Anna, how are you?", true, true},
        WeightCase{"hello, send the report", false}, WeightCase{"Book a table for two", false},
        WeightCase{"what's the weather like", false},
        WeightCase{"I like this webpage", std::nullopt}, WeightCase{"I like this web page", false},
        WeightCase{"Compare.com", false}, WeightCase{"what's 2+2?", std::nullopt, true},
        WeightCase{"tell me a joke about cats and dogs please", std::nullopt},
        WeightCase{"why do cats purr when they are happy or calm?", std::nullopt, true},
        WeightCase{"why do cats purr when they are happy or calm and also when they are "
                   "hurt or anxious?",
                   std::nullopt, false},
        WeightCase{std::string("a ") + "b c d e f g h i j k l m n o p q r s t u v w x y z aa",
                   false}));

TEST(TaskWeightDecisionTest, AsksYesOrNoAndTrustsASureYes) {
    const auto* asked = TaskWeight::question().as<DecisionQuestion::YesNo>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->instructions,
              "The request is a greeting, thanks, small talk, or one simple question or "
              "calculation the assistant can answer from what it knows, with no tools, files, "
              "websites or steps.");
    EXPECT_TRUE(TaskWeight::simple(DecisionAnswer::YesNo{0.7}));
    EXPECT_TRUE(TaskWeight::simple(DecisionAnswer::YesNo{1.0}));
    EXPECT_FALSE(TaskWeight::simple(DecisionAnswer::YesNo{0.69}));
    EXPECT_FALSE(TaskWeight::simple(std::nullopt));
    EXPECT_FALSE(TaskWeight::simple(DecisionAnswer::Choice{"yes", 0.99}));
}

TEST(TaskWeightGreetingsTest, HoldsTheTwentyGreetings) {
    EXPECT_EQ(TaskWeight::greetings().size(), 20u);
    EXPECT_TRUE(TaskWeight::greetings().contains("buenos días"));
    EXPECT_EQ(TaskWeight::sure, 0.7);
}

}  // namespace
}  // namespace tovin
