#include "TovinCore/Engine/EngineMessages.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TEST(EngineMessagesTest, AgentMessageJsonForms) {
    const ToolCall call{"call_1", "read_file", R"({"path":"a.txt"})"};
    const struct {
        AgentMessage message;
        const char* json;
    } cases[] = {
        {AgentMessage::system("Be brief."), R"({"system":{"_0":"Be brief."}})"},
        {AgentMessage::user("Hello"), R"({"user":{"_0":"Hello"}})"},
        {AgentMessage::assistant("Done", {call}, R"([{"type":"reasoning.text"}])"),
         R"({"assistant":{"text":"Done","calls":[{"id":"call_1","name":"read_file","arguments":"{\"path\":\"a.txt\"}"}],"reasoning":"[{\"type\":\"reasoning.text\"}]"}})"},
        {AgentMessage::assistant(std::nullopt, {}), R"({"assistant":{"calls":[]}})"},
        {AgentMessage::tool("call_1", "file text"),
         R"({"tool":{"id":"call_1","content":"file text"}})"},
    };
    for (const auto& c : cases) {
        const Json expected = Json::parse(c.json);
        EXPECT_EQ(encodeJson(c.message), expected) << c.json;
        EXPECT_EQ(decodeJson<AgentMessage>(expected), c.message) << c.json;
    }
}

TEST(EngineMessagesTest, AgentMessageNeedsExactlyOneCaseKey) {
    for (const char* json :
         {R"({"user":{"_0":"a"},"system":{"_0":"b"}})", R"({})", R"({"developer":{"_0":"a"}})"}) {
        try {
            decodeJsonText<AgentMessage>(json);
            FAIL() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << json;
            EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.") << json;
        }
    }
    // Keys that are not case names are ignored.
    EXPECT_EQ(decodeJsonText<AgentMessage>(R"({"user":{"_0":"a"},"note":1})"),
              AgentMessage::user("a"));
}

TEST(EngineMessagesTest, AgentMessagePayloadNeedsItsRequiredKeys) {
    for (const char* json :
         {R"({"tool":{"id":"x"}})", R"({"assistant":{"text":"hi"}})", R"({"user":{}})",
          R"({"assistant":{"calls":[{"id":"1","name":"n"}]}})"}) {
        EXPECT_THROW(decodeJsonText<AgentMessage>(json), DecodingError) << json;
    }
}

TEST(EngineMessagesTest, ChatTurnReadsOnlyTheThreeRoles) {
    const ChatTurn turn{ChatTurn::Role::assistant, "Sure."};
    EXPECT_EQ(encodeJson(turn), Json::parse(R"({"role":"assistant","content":"Sure."})"));
    EXPECT_EQ(decodeJson<ChatTurn>(encodeJson(turn)), turn);
    EXPECT_THROW(decodeJsonText<ChatTurn>(R"({"role":"tool","content":"x"})"), DecodingError);
    EXPECT_THROW(decodeJsonText<ChatTurn>(R"({"role":"user"})"), DecodingError);
}

TEST(EngineMessagesTest, ToolSpecRoundTrips) {
    const ToolSpec spec{"mail__send", "Sends an email.", R"({"type":"object"})"};
    EXPECT_EQ(
        encodeJson(spec),
        Json::parse(
            R"({"name":"mail__send","description":"Sends an email.","parameters":"{\"type\":\"object\"}"})"));
    EXPECT_EQ(decodeJson<ToolSpec>(encodeJson(spec)), spec);
    EXPECT_THROW(decodeJsonText<ToolSpec>(R"({"name":"a","description":"b","parameters":{}})"),
                 DecodingError);
}

TEST(EngineMessagesTest, AgentReplyRoundTripsAndRequiresItsCounts) {
    AgentReply reply("Here it is", {ToolCall{"1", "done", "{}"}}, 2, 3, true);
    reply.thinking = "hmm";
    reply.reasoningDetails = "[]";
    reply.usage = ReplyUsage{.assistant = "A", .read = 10, .wrote = 5, .seconds = 1.5};
    EXPECT_EQ(decodeJson<AgentReply>(encodeJson(reply)), reply);

    const AgentReply bare(std::nullopt, {}, 0, 0);
    EXPECT_EQ(encodeJson(bare),
              Json::parse(R"({"calls":[],"webSearches":0,"pagesRead":0,"cutOff":false})"));
    EXPECT_EQ(decodeJson<AgentReply>(encodeJson(bare)), bare);
    EXPECT_THROW(decodeJsonText<AgentReply>(R"({"calls":[],"webSearches":0,"pagesRead":0})"),
                 DecodingError);
}

TEST(EngineMessagesTest, WithReplacesOnlyThinkingAndDetails) {
    AgentReply reply("text", {ToolCall{"1", "t", "{}"}}, 1, 2, true);
    reply.thinking = "old thought";
    reply.reasoningDetails = "old details";
    reply.usage = ReplyUsage{.assistant = "A", .seconds = 1};

    const AgentReply replaced = reply.with("new thought", std::nullopt);
    EXPECT_EQ(replaced.thinking, "new thought");
    EXPECT_FALSE(replaced.reasoningDetails);

    const AgentReply cleared = reply.with(std::nullopt, std::nullopt);
    AgentReply expected = reply;
    expected.thinking.reset();
    expected.reasoningDetails.reset();
    EXPECT_EQ(cleared, expected);
    EXPECT_EQ(reply.thinking, "old thought");  // the original is untouched
}

}  // namespace
}  // namespace tovin
