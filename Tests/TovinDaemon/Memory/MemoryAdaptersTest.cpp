#include <gtest/gtest.h>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/Embedder.h"
#include "TovinDaemon/Memory/EpisodeSummary.h"
#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"
#include "TovinDaemon/Memory/ServiceMemorySearch.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/InMemoryVectorStore.h"
#include "TovinPlatform/Text/Graphemes.h"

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

// A task's answer may be a whole document: its episode keeps the masked beginning of it, cut
// between words, or between characters in a word longer than the cut allows.
TEST(MemoryAdaptersTest, AnEpisodeKeepsAShortMaskedBeginningOfALongAnswer) {
    TaskSecrets::of(Uuid::random())->add("hunter2-secret");
    auto store = std::make_shared<InMemoryVectorStore>();
    ServiceEpisodeMemory episodes(
        std::make_shared<MemoryService>(store, std::make_shared<TeaEmbedder>()));
    const auto remembered = [&](const std::string& request, const std::string& answer) {
        const Uuid task = Uuid::random();
        episodes.recordEpisode(task, request, answer, {});
        for (const VectorPoint& point :
             store->list(Collection::episodes, MemoryScope::person(), {})) {
            if (point.id == task) {
                return point.text;
            }
        }
        return std::string();
    };

    std::string report = "Signed in with aHVudGVyMi1zZWNyZXQ= and read it. ";
    while (report.size() < 1'000'000) {
        report += "The quick brown fox jumps over the lazy dog. ";
    }
    const std::string kept = remembered("Sum up hunter2-secret's report", report);
    const std::string start =
        "Sum up \u2022\u2022\u2022's report \u2192 Signed in with \u2022\u2022\u2022 and";
    EXPECT_TRUE(kept.starts_with(start)) << kept.substr(0, 200);
    ASSERT_TRUE(kept.ends_with(EpisodeSummary::cutMark));
    const std::string summary =
        kept.substr(kept.find("\u2192 ") + 4,
                    kept.size() - kept.find("\u2192 ") - 4 - EpisodeSummary::cutMark.size());
    EXPECT_LE(text::characterCount(summary), EpisodeSummary::longest);
    EXPECT_GE(text::characterCount(summary), EpisodeSummary::longest * 4 / 5);
    const std::string masked = TaskSecrets::redact(report);
    ASSERT_TRUE(masked.starts_with(summary));
    EXPECT_EQ(masked[summary.size()], ' ') << "cut at a word's end";

    // One word longer than the cut: between two of its characters, never inside one.
    std::string word;
    for (int i = 0; i < 5000; ++i) {
        word += "e\u0301";
    }
    const std::string cutWord = remembered("Spell it", word);
    EXPECT_TRUE(cutWord.ends_with("e\u0301" + std::string(EpisodeSummary::cutMark))) << cutWord;
    EXPECT_EQ(text::characterCount(cutWord), text::characterCount("Spell it \u2192 ") +
                                                 EpisodeSummary::longest +
                                                 text::characterCount(EpisodeSummary::cutMark));

    // A short answer stays whole.
    EXPECT_EQ(remembered("Find tea", "Found one."), "Find tea \u2192 Found one.");
    TaskSecrets::forgetRun();
}

}  // namespace
}  // namespace tovin
