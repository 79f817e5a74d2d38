#include "TovinCore/Settings/Keychain.h"

#include <gtest/gtest.h>

#include <memory>

#include "Support/FakeSecretStore.h"
#include "TovinCore/Settings/WebSearchProvider.h"

namespace tovin {
namespace {

using test::FakeSecretStore;

class KeychainTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeSecretStore> current_ = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeSecretStore> older_ = std::make_shared<FakeSecretStore>();
    Keychain keychain_{current_, older_};
};

TEST_F(KeychainTest, SavesReadsAndDeletes) {
    EXPECT_EQ(keychain_.read("Tovin web search", "brave"), std::nullopt);
    EXPECT_TRUE(keychain_.save("one", "Tovin web search", "brave"));
    EXPECT_TRUE(keychain_.save("two", "Tovin web search", "brave"));
    EXPECT_EQ(current_->count(), 1u);
    EXPECT_EQ(keychain_.read("Tovin web search", "brave"), "two");
    EXPECT_TRUE(keychain_.exists("Tovin web search", "brave"));
    EXPECT_FALSE(keychain_.exists("Tovin web search", "exa"));
    keychain_.remove("Tovin web search", "brave");
    keychain_.remove("Tovin web search", "brave");  // a missing item is no error
    EXPECT_FALSE(keychain_.exists("Tovin web search", "brave"));
    EXPECT_EQ(keychain_.lastStatus(), 0);
}

TEST_F(KeychainTest, AFailedSaveKeepsTheOldSecret) {
    ASSERT_TRUE(keychain_.save("old key", "Tovin online assistant", "openRouter"));
    current_->setFailAdds(true);
    EXPECT_FALSE(keychain_.save("new key", "Tovin online assistant", "openRouter"));
    EXPECT_NE(keychain_.lastStatus(), 0);
    EXPECT_EQ(keychain_.lastProblem(), "The keyring is locked.");
    EXPECT_EQ(keychain_.read("Tovin online assistant", "openRouter"), "old key");
}

TEST_F(KeychainTest, MovesItemsOutOfTheOlderStoreOnFirstRead) {
    older_->add("legacy", "Tovin connector Notion", "token");
    EXPECT_TRUE(keychain_.exists("Tovin connector Notion", "token"));
    EXPECT_EQ(keychain_.read("Tovin connector Notion", "token"), "legacy");
    EXPECT_FALSE(older_->contains("Tovin connector Notion", "token"));
    EXPECT_EQ(current_->copy("Tovin connector Notion", "token"), "legacy");

    // A move that fails still returns the secret and leaves it where it was, to try again.
    older_->add("again", "Tovin connector Linear", "token");
    current_->setFailAdds(true);
    EXPECT_EQ(keychain_.read("Tovin connector Linear", "token"), "again");
    EXPECT_TRUE(older_->contains("Tovin connector Linear", "token"));
    EXPECT_NE(keychain_.lastStatus(), 0);
    current_->setFailAdds(false);
    EXPECT_EQ(keychain_.read("Tovin connector Linear", "token"), "again");
    EXPECT_FALSE(older_->contains("Tovin connector Linear", "token"));

    // A save supersedes an older copy, which must not come back later.
    older_->add("stale", "Tovin web search", "exa");
    EXPECT_TRUE(keychain_.save("fresh", "Tovin web search", "exa"));
    EXPECT_FALSE(older_->contains("Tovin web search", "exa"));

    // Without an older store, only the current one is asked.
    Keychain single(current_);
    older_->add("only old", "s", "a");
    EXPECT_EQ(single.read("s", "a"), std::nullopt);
    EXPECT_FALSE(single.exists("s", "a"));
}

TEST(WebSearchKeyTest, KeepsTrimmedKeysPerProvider) {
    auto store = std::make_shared<FakeSecretStore>();
    Keychain keychain(store);
    using P = WebSearchProvider;
    EXPECT_TRUE(WebSearchKey::save("  brave-key \n", P::brave, keychain));
    EXPECT_EQ(store->copy("Tovin web search", "brave"), "brave-key");
    EXPECT_EQ(WebSearchKey::load(P::brave, keychain), "brave-key");
    EXPECT_FALSE(WebSearchKey::save(" \t", P::brave, keychain));
    EXPECT_EQ(WebSearchKey::load(P::brave, keychain), "brave-key");
    EXPECT_TRUE(WebSearchKey::exists(P::brave, keychain));

    EXPECT_FALSE(WebSearchKey::save("k", P::duckDuckGo, keychain));
    EXPECT_FALSE(WebSearchKey::exists(P::duckDuckGo, keychain));
    EXPECT_EQ(WebSearchKey::load(P::duckDuckGo, keychain), std::nullopt);
    EXPECT_EQ(store->count(), 1u);

    store->add(
        " \xff"
        "abc\n",
        "Tovin web search", "exa");
    EXPECT_EQ(WebSearchKey::load(P::exa, keychain),
              "\uFFFD"
              "abc");
    store->add(" \n", "Tovin web search", "tavily");
    EXPECT_EQ(WebSearchKey::load(P::tavily, keychain), std::nullopt);

    WebSearchKey::remove(P::brave, keychain);
    EXPECT_FALSE(WebSearchKey::exists(P::brave, keychain));
}

TEST(WebSearchKeyTest, CatalogueAndUsableProvider) {
    using P = WebSearchProvider;
    namespace W = WebSearchProviders;
    EXPECT_EQ(W::fromId("duckDuckGo"), P::duckDuckGo);
    EXPECT_EQ(W::fromId("duckduckgo"), std::nullopt);
    EXPECT_EQ(W::label(P::brave), "Brave Search");
    EXPECT_EQ(W::keyPage(P::brave)->path(), "/search/api/");
    EXPECT_EQ(W::keyPage(P::duckDuckGo), std::nullopt);
    EXPECT_TRUE(W::takesKey(P::parallel));
    EXPECT_FALSE(W::needsKey(P::parallel));
    EXPECT_FALSE(W::takesKey(P::duckDuckGo));

    const auto none = [](P) { return false; };
    const auto all = [](P) { return true; };
    EXPECT_EQ(W::usable(P::brave, none), P::duckDuckGo);
    EXPECT_EQ(W::usable(P::parallel, none), P::parallel);
    EXPECT_EQ(W::usable(P::exa, all), P::exa);
    bool asked = false;
    W::usable(P::parallel, [&](P) { return asked = true; });
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace tovin
