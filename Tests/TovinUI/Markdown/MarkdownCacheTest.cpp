#include <gtest/gtest.h>

#include <string>

#include "TovinUI/Markdown/MarkdownCache.h"

namespace tovin {
namespace {

class MarkdownCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { MarkdownCache::clear(); }
    void TearDown() override { MarkdownCache::clear(); }
};

TEST_F(MarkdownCacheTest, ASecondLookUpReturnsTheStoredParse) {
    const auto first = MarkdownCache::inlines("**bold** and [a link](https://a.example)", true);
    ASSERT_EQ(first->size(), 3u);
    EXPECT_TRUE((*first)[0].strong);
    EXPECT_EQ((*first)[2].link, "https://a.example");
    EXPECT_EQ(MarkdownCache::inlines("**bold** and [a link](https://a.example)", true), first);
}

TEST_F(MarkdownCacheTest, AFadingParseIsLookedUpButNotStored) {
    const auto unkept = MarkdownCache::inlines("*streaming*", false);
    EXPECT_EQ(MarkdownCache::sizes().inlines, 0u);
    const auto kept = MarkdownCache::inlines("*streaming*", true);
    EXPECT_NE(kept, unkept);
    EXPECT_EQ(MarkdownCache::inlines("*streaming*", false), kept);
}

TEST_F(MarkdownCacheTest, StoringThe402ndEntryEmptiesTheCacheFirst) {
    for (int i = 0; i < 401; ++i) {
        MarkdownCache::inlines("text " + std::to_string(i), true);
        MarkdownCache::blocks("# block " + std::to_string(i));
    }
    EXPECT_EQ(MarkdownCache::sizes().inlines, 401u);
    EXPECT_EQ(MarkdownCache::sizes().blocks, 401u);

    MarkdownCache::inlines("the 402nd", true);
    EXPECT_EQ(MarkdownCache::sizes().inlines, 1u);
    // The block cache empties on its own count, not with the other.
    EXPECT_EQ(MarkdownCache::sizes().blocks, 401u);
    MarkdownCache::blocks("the 402nd");
    EXPECT_EQ(MarkdownCache::sizes().blocks, 1u);
}

TEST_F(MarkdownCacheTest, BlocksAreSplitOnceAndShared) {
    const auto first = MarkdownCache::blocks("Intro\n# Title");
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ(MarkdownCache::blocks("Intro\n# Title"), first);
}

}  // namespace
}  // namespace tovin
