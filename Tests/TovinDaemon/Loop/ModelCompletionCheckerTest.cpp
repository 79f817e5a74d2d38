#include "TovinDaemon/Loop/ModelCompletionChecker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Support/ScriptedInferenceEngine.h"
#include "TovinOska/Prompts/SkillPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {
namespace {

ScreenSnapshot checkerSnapshot() {
    ScreenSnapshot snapshot;
    snapshot.title = "Expenses";
    snapshot.elements.push_back(ScreenElement::result(ScreenElement::fileRole, "~/Shared/a.xlsx"));
    snapshot.elements.emplace_back("cell", "Total <42>", 10, 10);
    return snapshot;
}

TEST(ModelCompletionCheckerTest, AsksOneShortQuestionAndReadsTheVerdict) {
    const auto engine = std::make_shared<test::ScriptedInferenceEngine>(
        std::vector<test::ScriptedInferenceEngine::Reply>{
            R"({"complete": false, "missing": "  the total row "})", R"({"complete": 0})",
            R"({"complete": "false"})", "Looks done.", R"({"complete": true})"});
    const ModelCompletionChecker checker(engine);
    const auto ask = [&] {
        return checker.missing("Sum my expenses", "Saved a.xlsx", checkerSnapshot(), {});
    };
    EXPECT_EQ(ask(), "the total row");
    EXPECT_EQ(ask(), "the result is not visible yet");
    EXPECT_EQ(ask(), std::nullopt);
    EXPECT_EQ(ask(), std::nullopt);
    EXPECT_EQ(ask(), std::nullopt);

    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].turns,
              SkillPrompts::completion("Sum my expenses", "Saved a.xlsx", "Expenses\nTotal <42>",
                                       {"~/Shared/a.xlsx"}));
    EXPECT_FALSE(calls[0].large);
    EXPECT_EQ(calls[0].maxTokens, 120);
    EXPECT_FALSE(calls[0].json);
}

TEST(ModelCompletionCheckerTest, FailuresAndStopsCountAsComplete) {
    const auto engine = std::make_shared<test::ScriptedInferenceEngine>();
    engine->addError(std::runtime_error("engine down"));
    engine->addError(Cancelled());
    const ModelCompletionChecker checker(engine);
    EXPECT_EQ(checker.missing("r", "s", checkerSnapshot(), {}), std::nullopt);
    EXPECT_EQ(checker.missing("r", "s", checkerSnapshot(), {}), std::nullopt);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(checker.missing("r", "s", checkerSnapshot(), stopped.get_token()), std::nullopt);
    EXPECT_EQ(engine->calls().size(), 2u);

    EXPECT_EQ(ModelCompletionChecker(nullptr).missing("r", "s", checkerSnapshot(), {}),
              std::nullopt);
}

}  // namespace
}  // namespace tovin
