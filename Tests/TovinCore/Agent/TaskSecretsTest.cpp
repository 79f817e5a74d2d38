#include "TovinCore/Agent/TaskSecrets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TEST(TaskSecretsTest, MasksEachValueWholeHoweverItIsEncoded) {
    const std::vector<std::string> values = {"anna.rossi@mail.example", "pa ss/w\"rd", "ab1"};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"typed pa ss/w\"rd here", "typed ••• here"},
        {"/welcome?email=anna.rossi%40mail.example&password=pa+ss%2Fw%22rd",
         "/welcome?email=•••&password=•••"},
        {"lower-case escapes pa%20ss%2fw%22rd, and some left as they are pa%20ss/w%22rd",
         "lower-case escapes •••, and some left as they are •••"},
        {R"({"url":"x?p=pa ss\/w\"rd"})", R"({"url":"x?p=•••"})"},
        {"encoded twice stays: pa%2520ss", "encoded twice stays: pa%2520ss"},
        // A short value is masked only where it stands alone.
        {"user=ab1&next", "user=•••&next"},
        {"xab1 ab12 tab1", "xab1 ab12 tab1"},
        {"Signed in as anna.rossi@mail.example.", "Signed in as •••."},
        {"", ""},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(maskSecretValues(text, values), masked) << text;
    }
    EXPECT_EQ(maskSecretValues("pa ss", {}), "pa ss");
}

TEST(TaskSecretsTest, EachTaskMasksItsOwnValuesUntilItIsForgotten) {
    const Uuid task = Uuid::random();
    const Uuid other = Uuid::random();
    TaskSecrets::of(task)->add("s3cret-value");
    TaskSecrets::of(task)->add("");
    TaskSecrets::of(other)->add("another-one");

    EXPECT_EQ(TaskSecrets::redact("a s3cret-value", task), "a •••");
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value", other), "a s3cret-value");
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value"), "a s3cret-value") << "outside every task";
    EXPECT_EQ(TaskSecrets::redactAll("s3cret-value another-one"), "••• •••");
    {
        const TaskScope::Binding bound(task);
        EXPECT_EQ(TaskSecrets::redact("s3cret%2Dvalue"), "•••");
        const std::vector<ChatTurn> turns =
            TaskSecrets::redacted(std::vector<ChatTurn>{{ChatTurn::Role::user, "at s3cret-value"}});
        EXPECT_EQ(turns.front().content, "at •••");
        const std::vector<AgentMessage> messages = TaskSecrets::redacted(std::vector<AgentMessage>{
            AgentMessage::user("s3cret-value"), AgentMessage::tool("c1", "url: ?pw=s3cret-value"),
            AgentMessage::assistant("ok", {ToolCall{"c1", "open", R"({"pw":"s3cret-value"})"}})});
        EXPECT_EQ(messages[0], AgentMessage::user("•••"));
        EXPECT_EQ(messages[1], AgentMessage::tool("c1", "url: ?pw=•••"));
        EXPECT_EQ(messages[2],
                  AgentMessage::assistant("ok", {ToolCall{"c1", "open", R"({"pw":"•••"})"}}));
    }

    Json record =
        Json::parse(R"({"s3cret-value":["x s3cret-value", {"u":"s3cret-value"}], "n":1})");
    TaskSecrets::redact(record, task);
    EXPECT_EQ(record, Json::parse(R"({"•••":["x •••", {"u":"•••"}], "n":1})"));

    TaskSecrets::forget(task);
    TaskSecrets::forget(other);
    EXPECT_EQ(TaskSecrets::find(task), nullptr);
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value", task), "a s3cret-value");
    EXPECT_EQ(TaskSecrets::redactAll("another-one"), "another-one");
}

TEST(TaskSecretsTest, NamesAnEarlierSignInForTheSameSiteOrHostOnAnotherOrigin) {
    TaskSecrets secrets;
    EXPECT_EQ(secrets.otherOrigin("Voltia", "http://127.0.0.1:8766"), std::nullopt);
    secrets.remember({"Voltia Energia", "http://127.0.0.1:8765"});
    EXPECT_EQ(secrets.otherOrigin("Voltia", "http://127.0.0.1:8766"), "http://127.0.0.1:8765")
        << "the same host on another port";
    EXPECT_EQ(secrets.otherOrigin(" voltia energia", "https://voltia-energia.example"),
              "http://127.0.0.1:8765")
        << "the same site on another host";
    EXPECT_EQ(secrets.otherOrigin("Voltia Energia", "http://127.0.0.1:8765"), std::nullopt)
        << "the page the sign-in was for";
    EXPECT_EQ(secrets.otherOrigin("Bank", "https://bank.example"), std::nullopt);
}

}  // namespace
}  // namespace tovin
