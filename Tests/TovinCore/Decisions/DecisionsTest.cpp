#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

TEST(DecisionsTest, QuestionsAndAnswersCompareByCaseAndPayload) {
    using Q = DecisionQuestion;
    const Q choice = Q::Choice{"Which?", {{"a", "first"}, {"b", "second"}}};
    EXPECT_EQ(choice, (Q::Choice{"Which?", {{"a", "first"}, {"b", "second"}}}));
    EXPECT_NE(choice, (Q::Choice{"Which?", {{"b", "second"}, {"a", "first"}}}));
    EXPECT_NE(Q(Q::YesNo{"Which?"}), (Q::Choice{"Which?", {}}));
    EXPECT_NE(DecisionAnswer(DecisionAnswer::YesNo{0.5}),
              DecisionAnswer(DecisionAnswer::YesNo{0.6}));
    EXPECT_EQ(DecisionAnswer(DecisionAnswer::Choice{"a", 0.9}),
              DecisionAnswer(DecisionAnswer::Choice{"a", 0.9}));
}

class FixedFieldEngine : public FieldDecisionEngine {
  public:
    DecisionAnswers decide(std::string_view, const DecisionQuestions& questions,
                           std::stop_token) override {
        DecisionAnswers answers;
        for (const auto& [id, question] : questions) {
            if (question.as<DecisionQuestion::YesNo>() != nullptr) {
                answers.emplace(id, DecisionAnswer::YesNo{1});
            }
        }
        return answers;
    }
    DecisionAnswers decide(const std::map<std::string, std::string>& fields,
                           const DecisionQuestions& questions, std::stop_token stop) override {
        return decide(fields.at("goal"), questions, stop);
    }
};

TEST(DecisionsTest, FieldEnginesOfferSixtyOptionsUnlessTheySayOtherwise) {
    FixedFieldEngine engine;
    EXPECT_EQ(engine.maxOptions(), 60);
    const DecisionQuestions questions = {{"done", DecisionQuestion::YesNo{"Done?"}},
                                         {"pick", DecisionQuestion::Choice{"Pick", {}}}};
    DecisionEngine& plain = engine;
    const auto answers = plain.decide("state", questions, {});
    EXPECT_EQ(answers.size(), 1u);  // an unanswered question is missing
    EXPECT_EQ(engine.decide({{"goal", "g"}}, questions, {}), answers);
}

TEST(DecisionsTest, TheModelIsInstalledOnlyWhenItsFilesAreComplete) {
    test::TempDir home;
    AppPaths::Override paths(AppPaths::underHome(home.path()));

    EXPECT_EQ(DecisionModel::fromRawValue("kelvarworks/oska-typed-decisions"),
              DecisionModel(DecisionModel::Case::oska));
    EXPECT_EQ(DecisionModel::fromRawValue("KelvarWorks/oska-typed-decisions"), std::nullopt);
    EXPECT_EQ(DecisionModel::fromRawValue("oska"), std::nullopt);

    const DecisionModel oska = DecisionModel::Case::oska;
    EXPECT_EQ(oska.folder(), home.path() / ".local/share/Tovin/Assistants" /
                                 "models--kelvarworks--oska-typed-decisions/snapshots/tovin");
    EXPECT_EQ(oska.sha256().size(), 64u);

    const auto touch = [&](const fs::path& relative) {
        fs::create_directories((oska.folder() / relative).parent_path());
        std::ofstream(oska.folder() / relative) << "x";
    };
    touch("model.safetensors");
    EXPECT_FALSE(oska.isDownloaded());  // no encoder configuration yet
    touch("encoder/config.json");
    touch(".downloading");
    EXPECT_FALSE(oska.isDownloaded());
    EXPECT_EQ(DecisionModel::installed(), std::nullopt);
    fs::remove(oska.folder() / ".downloading");
    EXPECT_TRUE(oska.isDownloaded());
    EXPECT_EQ(DecisionModel::installed(), oska);

    LocalModel expected;
    expected.id = "kelvarworks/oska-typed-decisions";
    expected.repo = expected.id;
    expected.name = "Oska";
    expected.size = 0.85;
    expected.memory = 8;
    EXPECT_EQ(oska.download(), expected);
}

}  // namespace
}  // namespace tovin
