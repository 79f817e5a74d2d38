#include <gtest/gtest.h>

#include "TovinCore/Engine/Embedder.h"
#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"
#include "TovinDaemon/Memory/ServiceMemorySearch.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/InMemoryVectorStore.h"

namespace tovin {
namespace {

// One value per text: whether it mentions tea.
class TeaEmbedder final : public Embedder {
  public:
    std::string name() const override { return "tea"; }
    int dimensions() const override { return 2; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token) override {
        std::vector<std::vector<float>> vectors;
        for (const auto& text : texts) {
            vectors.push_back(text.find("tea") != std::string::npos ? std::vector<float>{1, 0}
                                                                    : std::vector<float>{0, 1});
        }
        return vectors;
    }
};

TEST(MemoryAdaptersTest, TheRunnersEpisodesAndThePlannersRecallReachTheService) {
    auto store = std::make_shared<InMemoryVectorStore>();
    auto service = std::make_shared<MemoryService>(store, std::make_shared<TeaEmbedder>());
    const MemoryItem tea{Uuid::random(), "Likes green tea", MemoryItem::Source::you, Date(1)};
    service->remember(tea);
    service->remember({Uuid::random(), "Lives in Lyon", MemoryItem::Source::you, Date(2)});

    ServiceMemorySearch search(service);
    auto found = search.recall("a tea shop", 5, 0.3, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, tea.id);

    const Uuid task = Uuid::random();
    ServiceEpisodeMemory episodes(service);
    episodes.recordEpisode(task, "Find a tea shop", "Found one", {});
    auto stored = store->list(Collection::episodes, MemoryScope::person(), {});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, task);
    EXPECT_EQ(stored[0].text, "Find a tea shop \u2192 Found one");
}

}  // namespace
}  // namespace tovin
