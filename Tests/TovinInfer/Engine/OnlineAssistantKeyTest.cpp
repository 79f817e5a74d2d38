#include <thread>

#include <gtest/gtest.h>

#include "Support/FakeSecretStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"

namespace tovin {
namespace {

// Counts what reaches the store, so the cache's promise (one read per service, no secret read
// to answer "exists") can be checked.
class CountingSecretStore final : public SecretStore {
  public:
    std::optional<std::string> copy(std::string_view service, std::string_view account) override {
        ++copies;
        return inner.copy(service, account);
    }
    bool contains(std::string_view service, std::string_view account) override {
        ++containsCalls;
        return inner.contains(service, account);
    }
    int add(std::string_view bytes, std::string_view service, std::string_view account) override {
        return inner.add(bytes, service, account);
    }
    void erase(std::string_view service, std::string_view account) override {
        inner.erase(service, account);
    }
    std::string lastProblem() const override { return inner.lastProblem(); }

    test::FakeSecretStore inner;
    int copies = 0;
    int containsCalls = 0;
};

struct KeyFixture {
    std::shared_ptr<CountingSecretStore> store = std::make_shared<CountingSecretStore>();
    Keychain keychain{store};
    OnlineAssistantKey keys{keychain};
};

TEST(OnlineAssistantKeyTest, SaveTrimsAndLoadReadsOnce) {
    KeyFixture f;
    EXPECT_TRUE(f.keys.save("  sk-or-123\n", OnlineService::openRouter));
    EXPECT_EQ(f.store->inner.copy("Tovin online assistant", "OpenRouter"), "sk-or-123");
    EXPECT_EQ(f.keys.load(OnlineService::openRouter), "sk-or-123");
    EXPECT_EQ(f.store->copies, 0);

    EXPECT_EQ(f.keys.load(OnlineService::groq), std::nullopt);
    EXPECT_EQ(f.keys.load(OnlineService::groq), std::nullopt);
    EXPECT_EQ(f.store->copies, 1);
    EXPECT_FALSE(f.keys.exists(OnlineService::openAI));
    EXPECT_TRUE(f.keys.exists());
}

TEST(OnlineAssistantKeyTest, ExistsReadsNoSecret) {
    KeyFixture f;
    f.store->inner.add("  ", "Tovin online assistant", "anthropic");
    EXPECT_TRUE(f.keys.exists(OnlineService::anthropic));
    EXPECT_TRUE(f.keys.exists(OnlineService::anthropic));
    EXPECT_EQ(f.store->copies, 0);
    EXPECT_EQ(f.store->containsCalls, 1);
    // A blank item is no key once it has been read.
    EXPECT_EQ(f.keys.load(OnlineService::anthropic), std::nullopt);
    EXPECT_FALSE(f.keys.exists(OnlineService::anthropic));
}

TEST(OnlineAssistantKeyTest, DeleteAndRefusedSave) {
    KeyFixture f;
    ASSERT_TRUE(f.keys.save("k", OnlineService::mistral));
    f.keys.remove(OnlineService::mistral);
    EXPECT_EQ(f.keys.load(OnlineService::mistral), std::nullopt);
    EXPECT_FALSE(f.keys.exists(OnlineService::mistral));
    EXPECT_EQ(f.store->copies + f.store->containsCalls, 0);
    EXPECT_EQ(f.store->inner.count(), 0u);

    f.store->inner.setFailAdds(true);
    EXPECT_FALSE(f.keys.save("k2", OnlineService::deepSeek));
    EXPECT_FALSE(f.keys.exists(OnlineService::deepSeek));
    EXPECT_EQ(f.keys.load(OnlineService::deepSeek), std::nullopt);
    f.store->inner.setFailAdds(false);
    EXPECT_TRUE(f.keys.save("k3", OnlineService::deepSeek));
    EXPECT_EQ(f.keys.load(OnlineService::deepSeek), "k3");
}

TEST(OnlineAssistantKeyTest, SavesAndDeletesNeverLeaveCacheAndKeychainApart) {
    KeyFixture f;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&f, i] {
            for (int n = 0; n < 50; ++n) {
                if ((i + n) % 2 == 0) {
                    f.keys.save("key", OnlineService::custom);
                } else {
                    f.keys.remove(OnlineService::custom);
                }
            }
        });
    }
    threads.clear();
    EXPECT_EQ(f.keys.exists(OnlineService::custom),
              f.store->inner.contains("Tovin online assistant", "custom"));
}

TEST(OnlineAssistantKeyTest, Accounts) {
    EXPECT_EQ(OnlineAssistantKey::account(OnlineService::openRouter), "OpenRouter");
    EXPECT_EQ(OnlineAssistantKey::account(OnlineService::deepSeek), "deepSeek");
}

}  // namespace
}  // namespace tovin
