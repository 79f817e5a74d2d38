#include "TovinCore/Memory/MemoryScope.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kTask = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(MemoryScopeTest, KeysReadBackAsTheirScopes) {
    EXPECT_EQ(MemoryScope::person().key(), "person");
    EXPECT_EQ(MemoryScope::task(kTask).key(), "task:0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(MemoryScope::fromKey("person"), MemoryScope::person());

    const auto lower = MemoryScope::fromKey("task:0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, MemoryScope::task(kTask));
    EXPECT_EQ(lower->key(), "task:0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(MemoryScopeTest, TextsThatAreNotKeysGiveNoScope) {
    for (const char* text :
         {"", "Person", "person ", "task:", "task:yesterday",
          "TASK:0F8FAD5B-D9CB-469F-A165-70867728950E", "task:0F8FAD5BD9CB469FA16570867728950E",
          " task:0F8FAD5B-D9CB-469F-A165-70867728950E"}) {
        EXPECT_FALSE(MemoryScope::fromKey(text)) << text;
    }
}

TEST(MemoryScopeTest, EqualityAndHashingTellTasksApart) {
    const std::unordered_set<MemoryScope> scopes{MemoryScope::person(), MemoryScope::task(kTask),
                                                 MemoryScope::task(Uuid::zero()),
                                                 MemoryScope::task(kTask)};
    EXPECT_EQ(scopes.size(), 3u);
    EXPECT_NE(MemoryScope::person(), MemoryScope::task(Uuid::zero()));
}

TEST(MemoryScopeTest, JsonHasExactlyOneCaseKey) {
    EXPECT_EQ(encodeJsonText(MemoryScope::person()), R"({"person":{}})");
    EXPECT_EQ(encodeJsonText(MemoryScope::task(kTask)),
              R"({"task":{"_0":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})");
    EXPECT_EQ(
        decodeJsonText<MemoryScope>(R"({"task":{"_0":"0f8fad5b-d9cb-469f-a165-70867728950e"},)"
                                    R"("other":1})"),
        MemoryScope::task(kTask));

    for (const char* text :
         {R"({"person":{},"task":{"_0":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})",
          R"({"other":{}})"}) {
        try {
            (void)decodeJsonText<MemoryScope>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW((void)decodeJsonText<MemoryScope>(R"({"task":{"_0":"nope"}})"), DecodingError);
}

}  // namespace
}  // namespace tovin
