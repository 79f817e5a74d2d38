#include "TovinCore/Agent/StepOutcome.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TEST(StepOutcomeTest, IsStoredByItsExactCaseName) {
    for (StepOutcome outcome : allCases<StepOutcome>()) {
        EXPECT_EQ(decodeJson<StepOutcome>(encodeJson(outcome)), outcome);
    }
    EXPECT_EQ(encodeJsonText(StepOutcome::declined), R"("declined")");
    EXPECT_EQ(decodeJsonText<StepOutcome>(R"("performed")"), StepOutcome::performed);

    // Inside a list, one wrong name fails the whole value.
    EXPECT_THROW(decodeJsonText<std::vector<StepOutcome>>(R"(["performed","Performed"])"),
                 DecodingError);
    EXPECT_EQ(caseNamed<StepOutcome>("Stopped"), std::nullopt);
    EXPECT_EQ(caseNamed<StepOutcome>("stopped"), StepOutcome::stopped);
}

}  // namespace
}  // namespace tovin
