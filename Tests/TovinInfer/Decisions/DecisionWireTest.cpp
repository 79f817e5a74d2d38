#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using YesNoAnswer = DecisionAnswer::YesNo;
using ChoiceAnswer = DecisionAnswer::Choice;

TEST(DecisionWire, DecodesEachReadableAnswer) {
    const DecisionAnswers answers = OskaDecisionClient::decode(R"({"answers":{
        "a":{"noul":0.25},
        "b":{"noul":true},
        "c":{"noul":false,"choice":"x"},
        "d":{"noul":"0.5","choice":"x","confidence":0.75},
        "e":{"choice":"y"},
        "f":{"choice":3},
        "g":{},
        "unasked":{"noul":1}}})");
    EXPECT_EQ(answers, (DecisionAnswers{{"a", YesNoAnswer{0.25}},
                                        {"b", YesNoAnswer{1}},
                                        {"c", YesNoAnswer{0}},
                                        {"d", ChoiceAnswer{"x", 0.75}},
                                        {"e", ChoiceAnswer{"y", 0}},
                                        {"unasked", YesNoAnswer{1}}}));
    EXPECT_TRUE(OskaDecisionClient::decode(R"({"answers":{}})").empty());
}

TEST(DecisionWire, AReplyOfTheWrongShapeFailsWhole) {
    for (const char* body :
         {R"([1])", R"({})", R"({"answers":[]})", R"({"answers":{"a":{"noul":1},"b":"yes"}})"}) {
        try {
            OskaDecisionClient::decode(body);
            ADD_FAILURE() << body;
        } catch (const InferenceError& error) {
            EXPECT_EQ(error, InferenceError::badReply()) << body;
        }
    }
    EXPECT_THROW(OskaDecisionClient::decode("not json"), DecodingError);
}

TEST(DecisionWire, EncodesQuestionsAndKeepsTheFirstMeaningOfARepeatedLabel) {
    const DecisionQuestions questions{
        {"q1", DecisionQuestion::YesNo{"Is it done?"}},
        {"q2",
         DecisionQuestion::Choice{"Which?", {{"b", "second"}, {"a", "first"}, {"b", "again"}}}},
    };
    EXPECT_EQ(OskaDecisionClient::encode(questions), nlohmann::json::parse(R"({
        "q1":{"type":"noul","instructions":"Is it done?"},
        "q2":{"type":"choice","instructions":"Which?","criteria":{"b":"second","a":"first"},
              "order":["b","a"]}})"));
}

TEST(DecisionWire, TheOllamaBodyIsSortedAndLeavesOutTheOrder) {
    const DecisionQuestions questions{
        {"z", DecisionQuestion::Choice{"Pick", {{"no", "n"}, {"go", "g"}}}},
        {"a", DecisionQuestion::YesNo{"Ok?"}},
    };
    EXPECT_EQ(OllamaDevareRuv::body("nimble", {{"url", "u"}, {"goal", "g"}}, questions, true),
              R"({"keep_alive":"30m","model":"nimble","questions":{"a":{"instructions":"Ok?",)"
              R"("type":"noul"},"z":{"criteria":{"go":"g","no":"n"},"instructions":"Pick",)"
              R"("type":"choice"}},"state":{"goal":"g","url":"u"}})");
    EXPECT_EQ(OllamaDevareRuv::body("oska-rl-agent", {}, {}, false),
              R"({"model":"oska-rl-agent","questions":{},"state":{}})");
}

TEST(DecisionWire, OnlyThisComputersAddressesAreAccepted) {
    const auto session = std::make_shared<HttpClient>();
    for (const char* address :
         {"http://127.0.0.1:8092", "http://localhost:11434/v1/", "https://localhost"}) {
        EXPECT_NO_THROW(OskaDecisionClient(*Url::parse(address), session)) << address;
        EXPECT_NO_THROW(OllamaDevareRuv(*Url::parse(address), "nimble", session)) << address;
    }
    for (const char* address :
         {"http://LOCALHOST:8092", "http://[::1]:8092", "http://example.com", "file:///tmp"}) {
        try {
            OskaDecisionClient(*Url::parse(address), session);
            ADD_FAILURE() << address;
        } catch (const InferenceError& error) {
            EXPECT_EQ(error, InferenceError::notLocal(address));
        }
        EXPECT_THROW(OllamaDevareRuv(*Url::parse(address), "nimble", session), InferenceError);
    }
    EXPECT_EQ(OskaDecisionClient::appending(*Url::parse("http://127.0.0.1:8092"), "decide"),
              "http://127.0.0.1:8092/decide");
    EXPECT_EQ(OskaDecisionClient::appending(*Url::parse("http://127.0.0.1:8092/v1/"), "decide"),
              "http://127.0.0.1:8092/v1/decide");
}

}  // namespace
}  // namespace tovin
