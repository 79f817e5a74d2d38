#include "TovinCore/Agent/TaskSecrets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <vector>

#include "Support/SecretSpellings.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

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
        {"encoded twice: pa%2520ss%252Fw%2522rd.", "encoded twice: •••."},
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

// Every spelling of a value between two words goes, and the words stay: whole, or where other
// bytes stand around it (a longer base64 text, a dump), with nothing of the value left.
TEST(TaskSecretsTest, MasksEverySpellingOfAValue) {
    const std::string value(test::awkwardSecret);
    const SecretMasker masker({value, "anna.rossi"});
    for (const test::SecretSpelling& spelling : test::secretSpellings(value)) {
        SCOPED_TRACE(spelling.name);
        const std::string masked = masker.mask("Key: " + spelling.text + ". Next line");
        if (spelling.whole) {
            EXPECT_EQ(masked, "Key: \u2022\u2022\u2022. Next line");
            continue;
        }
        EXPECT_NE(masked.find(TaskSecrets::mask), std::string::npos) << masked;
        EXPECT_FALSE(test::showsAnyOf(masked, value)) << masked;
        EXPECT_TRUE(masked.starts_with("Key: ")) << masked;
        if (spelling.name.starts_with("inside")) {
            // "ann:" keeps at most five characters of its own, "|tail" seven and the padding.
            const std::size_t at = masked.find(TaskSecrets::mask);
            const std::size_t after = at + TaskSecrets::mask.size();
            EXPECT_LE(at - 5 + masked.size() - after - 11, 14u) << masked;
            EXPECT_TRUE(masked.ends_with(". Next line")) << masked;
        }
    }
    // A JSON reply that escapes every character.
    const std::string reply =
        R"({"user":"anna.rossi","note":"\u0054\u00fc\u0072 \u007a\u0075&a+b\"9"})";
    EXPECT_EQ(masker.mask(reply), R"({"user":"•••","note":"•••"})");
    // Beyond the first plane, JSON writes a character as two escapes.
    EXPECT_EQ(maskSecretValues(R"(pw: "pass\ud83d\ude00word")", {"pass\U0001F600word"}),
              R"(pw: "•••")");
    // A short value in any spelling, only where it stands alone.
    const std::vector<std::pair<std::string, std::string>> brief = {
        {"id ab1.", "id \u2022\u2022\u2022."},
        {"id AB1.", "id \u2022\u2022\u2022."},
        {"id YWIx.", "id \u2022\u2022\u2022."},
        {"id 616231.", "id \u2022\u2022\u2022."},
        {"id &#97;b1.", "id \u2022\u2022\u2022."},
        {"id a\u00ADb1.", "id \u2022\u2022\u2022."},
        {"id %2561b1.", "id \u2022\u2022\u2022."},
        {"id YWIxYWIx.", "id YWIxYWIx."},
        {"id 6162312.", "id 6162312."},
        {"id cab1.", "id cab1."},
    };
    for (const auto& [text, masked] : brief) {
        EXPECT_EQ(maskSecretValues(text, {"ab1"}), masked) << text;
    }
}

// What programs print of a file that holds the value goes, the words around it stay; so does the
// value as typed with letters that fold to two ("ß" and "ss", "ﬁ" and "fi"), either way round.
TEST(TaskSecretsTest, MasksAValueAsProgramsPrintItAndInEveryCase) {
    for (const std::string_view secret : test::programSecrets) {
        const std::string value(secret);
        const SecretMasker masker({value, "anna.rossi"});
        for (const test::SecretSpelling& spelling : test::programSpellings(value)) {
            SCOPED_TRACE(value + ", " + spelling.name + ": " + spelling.text);
            const std::string masked = masker.mask("Key: " + spelling.text + ". Next line");
            EXPECT_NE(masked.find(TaskSecrets::mask), std::string::npos) << masked;
            EXPECT_FALSE(test::showsAnyOf(masked, value)) << masked;
            EXPECT_TRUE(masked.starts_with("Key: ")) << masked;
        }
    }
    // Bytes set apart by signs in a line of prose take nothing after them.
    EXPECT_EQ(maskSecretValues("key 56:c3:b6:31:74:69:61 is set", {"V\u00f61tia"}),
              "key \u2022\u2022\u2022 is set");
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Stra\u00DFe-1234", "at Stra\u00DFe-1234.", "at \u2022\u2022\u2022."},
        {"Stra\u00DFe-1234", "at STRASSE-1234.", "at \u2022\u2022\u2022."},
        {"Strasse-1234", "at Stra\u00DFe-1234.", "at \u2022\u2022\u2022."},
        {"\uFB01sh-and-chips", "a fish-and-chips.", "a \u2022\u2022\u2022."},
        {"fish-and-chips", "a \uFB01sh-and-chips.", "a \u2022\u2022\u2022."},
        {"gro\u00DF", "be gro\u00DF!", "be \u2022\u2022\u2022!"},
        {"Stra\u00DFe-1234", "at Strase-1234.", "at Strase-1234."},
    };
    for (const auto& [value, text, masked] : cases) {
        EXPECT_EQ(maskSecretValues(text, {value}), masked) << value << " in " << text;
    }
}

// Texts that only look like a value stay as they are.
TEST(TaskSecretsTest, LeavesTextsWithoutTheValueUnchanged) {
    const SecretMasker masker({std::string(test::awkwardSecret)});
    const std::vector<std::string> texts = {
        "Tür zu, bitte.",
        "T\u00fcr zu&a+b\"8 is another one",
        "zu&a+b\"9 is only its end",
        R"({"note":"\u0054\u00fc\u0072 \u007a\u0075&a+b\"8"})",
        "T&uuml;r zu&amp;a&plus;b&quot;",
        text::base64Encode("T\u00fcr zu&a-b\"9"),
        "54c3bc72207a7526612b622238",
        "Tovin read 20 pages, 3 files and one reply: nothing secret in them.",
        std::string(5000, ' ') + "T" + std::string(5000, '\n') + "\u00fc",
        "T%25C3%25BCr+zu%2526a%252Bb%2522 is all but its last",
        "T=C3=BCr zu&a+b\"8 and T\\xc3\\xbcr zu&a+b\"8",
        "T\u00ADu\u0308r zu&a+b\u200B\"8",
        "00000000: 54c3 bc72 207a 7526 612b 6222 38    T..r zu&a+b\"8\n",
        "0000000   T 303 274   r       z   u   &   a   +   b   \"   8\n",
        "",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(masker.mask(text), text);
    }
}

// A value given in one task is the run's: every task's texts are masked with it, the ones that
// come later and those that never signed in included, until the run ends.
TEST(TaskSecretsTest, TheRunsValuesMaskEveryTaskUntilTheRunEnds) {
    const Uuid task = Uuid::random();
    const Uuid later = Uuid::random();
    TaskSecrets::of(task)->add("s3cret-value");
    TaskSecrets::of(task)->add("");
    TaskSecrets::of(later)->add("another-one");

    EXPECT_EQ(TaskSecrets::redact("a s3cret-value"), "a •••");
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value", later), "a •••");
    EXPECT_EQ(TaskSecrets::redact("s3cret%2Dvalue another-one"), "••• •••");
    {
        const TaskScope::Binding bound(later);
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
    TaskSecrets::redact(record);
    EXPECT_EQ(record, Json::parse(R"({"•••":["x •••", {"u":"•••"}], "n":1})"));

    // A task that is removed takes its sign-ins along; the values stay the run's.
    TaskSecrets::forget(task);
    EXPECT_EQ(TaskSecrets::find(task), nullptr);
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value"), "a •••");

    TaskSecrets::forgetRun();
    EXPECT_EQ(TaskSecrets::find(later), nullptr);
    EXPECT_EQ(TaskSecrets::masker(), nullptr);
    EXPECT_EQ(TaskSecrets::redact("a s3cret-value another-one"), "a s3cret-value another-one");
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
