#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Storage/Database.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinMemory/Store/InMemoryVectorStore.h"

namespace tovin {
namespace {

const MemoryScope personScope = MemoryScope::person();

// Vectors of letter counts, folded into `dimensions` values: texts that share letters score high.
class LetterEmbedder final : public Embedder {
  public:
    LetterEmbedder(std::string name, int dimensions)
        : name_(std::move(name)), dimensions_(dimensions) {}

    std::string name() const override { return name_; }
    int dimensions() const override { return dimensions_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token) override {
        ++calls;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw Error("embedding failed");
        }
        std::vector<std::vector<float>> vectors;
        for (const std::string& text : texts) {
            std::vector<float> vector(static_cast<std::size_t>(dimensions_), 0.0f);
            for (unsigned char c : text) {
                if (c >= 'a' && c <= 'z') {
                    vector[(c - 'a') % vector.size()] += 1;
                }
            }
            vectors.push_back(std::move(vector));
        }
        return vectors;
    }

    std::atomic<int> calls{0};
    std::atomic<int> failuresLeft{0};

  private:
    std::string name_;
    int dimensions_;
};

// An in-memory store whose searches can answer scripted hits and whose preparation can fail.
class ScriptedStore final : public VectorStore {
  public:
    void prepare(int dimensions, std::stop_token stop) override {
        ++prepareCalls;
        if (prepareFailures > 0) {
            --prepareFailures;
            throw Error("the store is not ready");
        }
        inner.prepare(dimensions, stop);
    }
    void upsert(const std::vector<VectorPoint>& points, Collection collection,
                std::stop_token stop) override {
        inner.upsert(points, collection, stop);
    }
    std::vector<VectorHit> search(std::span<const float> query, Collection collection,
                                  const MemoryScope& scope, std::size_t limit,
                                  std::stop_token stop) override {
        if (!hits) {
            return inner.search(query, collection, scope, limit, stop);
        }
        std::vector<VectorHit> result = *hits;
        result.resize(std::min(limit, result.size()));
        return result;
    }
    std::vector<VectorPoint> list(Collection collection, const MemoryScope& scope,
                                  std::stop_token stop) override {
        return inner.list(collection, scope, stop);
    }
    void remove(const std::vector<Uuid>& ids, Collection collection,
                std::stop_token stop) override {
        inner.remove(ids, collection, stop);
    }
    void recreate(Collection collection, int dimensions, std::stop_token stop) override {
        inner.recreate(collection, dimensions, stop);
    }

    InMemoryVectorStore inner;
    std::optional<std::vector<VectorHit>> hits;
    int prepareFailures = 0;
    int prepareCalls = 0;
};

class MemoryServiceTest : public testing::Test {
  protected:
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    std::shared_ptr<LetterEmbedder> embedder = std::make_shared<LetterEmbedder>("letters", 26);
    Date clock = Date(5000);
    MemoryService service{store, embedder, {nullptr, [this] { return clock; }}};
};

TEST_F(MemoryServiceTest, FactsAreTrimmedBlankOnesSkippedAndEditsReplace) {
    const Uuid id = Uuid::random();
    service.remember({id, "  Likes green tea \n", MemoryItem::Source::you, Date(100)});
    service.remember({Uuid::random(), " \n\t ", MemoryItem::Source::you, Date(200)});
    EXPECT_EQ(
        service.facts(),
        (std::vector<MemoryItem>{{id, "Likes green tea", MemoryItem::Source::you, Date(100)}}));

    service.remember({id, "Likes black tea", MemoryItem::Source::you, Date(300)});
    const Uuid other = Uuid::random();
    service.remember({other, "Lives in Lyon", MemoryItem::Source::you, Date(250)});
    auto facts = service.facts();
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].text, "Likes black tea");
    EXPECT_EQ(facts[1].id, other);

    service.forget({Uuid::random()});
    service.forget({other});
    EXPECT_EQ(service.facts().size(), 1u);
    // The blank fact was never embedded.
    EXPECT_EQ(embedder->calls, 3);
}

TEST_F(MemoryServiceTest, RecallKeepsScoresFromTheMinimumUpAfterTheStoresLimit) {
    service.remember({Uuid::random(), "x", MemoryItem::Source::you, Date(1)});
    auto scripted = [](std::vector<float> scores) {
        std::vector<VectorHit> hits;
        for (float score : scores) {
            hits.push_back({Uuid::random(), std::to_string(score), score});
        }
        return hits;
    };
    struct Case {
        std::vector<float> scores;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {{0.3f, 0.29f}, 1},
        {{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, 5},
        {{0.9f, 0.2f, 0.1f}, 1},
        {{std::numeric_limits<float>::quiet_NaN()}, 0},
    };
    for (const Case& c : cases) {
        store->hits = scripted(c.scores);
        auto recalled = service.recall("anything", 5, 0.3f, {});
        ASSERT_EQ(recalled.size(), c.expected) << c.scores.size();
        for (std::size_t i = 0; i < recalled.size(); ++i) {
            EXPECT_EQ(recalled[i].id, (*store->hits)[i].id);
            EXPECT_EQ(recalled[i].updated, clock);
        }
    }
}

TEST_F(MemoryServiceTest, RecallFindsTheClosestFactsByTheirVectors) {
    const Uuid tea = Uuid::random();
    service.remember({tea, "tea", MemoryItem::Source::you, Date(1)});
    service.remember({Uuid::random(), "bicycle", MemoryItem::Source::you, Date(2)});
    auto recalled = service.recall("eat", 1, 0.5f, {});
    ASSERT_EQ(recalled.size(), 1u);
    EXPECT_EQ(recalled[0].id, tea);
}

TEST_F(MemoryServiceTest, AnEpisodeIsTheRequestAndSummaryUnderTheTaskId) {
    const Uuid task = Uuid::random();
    service.recordEpisode(task, "Book a table ", "", {});
    clock = Date(6000);
    service.recordEpisode(task, "Book a table", "Booked for two at 8", {});
    auto episodes = store->list(Collection::episodes, personScope, {});
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].id, task);
    EXPECT_EQ(episodes[0].text, "Book a table \u2192 Booked for two at 8");
    EXPECT_EQ(episodes[0].updated, Date(6000));
    EXPECT_EQ(service.similarEpisodes("table", 3, {}),
              std::vector<std::string>{"Book a table \u2192 Booked for two at 8"});
}

TEST_F(MemoryServiceTest, AFailedPreparationIsTriedAgainAndFailuresWriteNothing) {
    store->prepareFailures = 1;
    EXPECT_THROW(service.facts(), Error);
    EXPECT_TRUE(service.facts().empty());
    EXPECT_EQ(store->prepareCalls, 2);
    service.facts();
    EXPECT_EQ(store->prepareCalls, 2);

    embedder->failuresLeft = 1;
    EXPECT_THROW(service.remember({Uuid::random(), "tea", MemoryItem::Source::you, Date(1)}),
                 Error);
    EXPECT_TRUE(service.facts().empty());
}

// Two starts of the app over one database, each with its own embedder.
struct MemoryStart {
    std::shared_ptr<LetterEmbedder> embedder;
    std::shared_ptr<DatabaseVectorStore> store;
    std::shared_ptr<MemoryService> service;

    MemoryStart(const std::shared_ptr<Database>& database, std::string name, int dimensions)
        : embedder(std::make_shared<LetterEmbedder>(std::move(name), dimensions)),
          store(std::make_shared<DatabaseVectorStore>(database)),
          service(std::make_shared<MemoryService>(store, embedder,
                                                  MemoryService::Options{database, {}})) {}
};

TEST(MemoryServiceEmbedderChangeTest, StoredEntriesAreEmbeddedAgainByTheNewEmbedder) {
    auto database = Database::inMemory();
    const MemoryItem fact{Uuid::random(), "Allergic to peanuts", MemoryItem::Source::you, Date(42)};
    const Uuid task = Uuid::random();
    {
        MemoryStart first(database, "letters-4", 4);
        first.service->remember(fact);
        first.service->recordEpisode(task, "Plan a trip", "Done", {});
    }
    MemoryStart second(database, "letters-26", 26);
    EXPECT_EQ(second.service->facts(), std::vector<MemoryItem>{fact});
    auto recalled = second.service->recall("peanuts", 5, 0.3f, {});
    ASSERT_EQ(recalled.size(), 1u);
    EXPECT_EQ(recalled[0].id, fact.id);
    for (Collection collection : allCollections) {
        for (const VectorPoint& point : second.store->list(collection, personScope, {})) {
            EXPECT_EQ(point.vector.size(), 26u) << point.text;
        }
    }
    EXPECT_EQ(second.store->list(Collection::episodes, personScope, {}).front().id, task);

    // The same embedder again moves nothing.
    MemoryStart third(database, "letters-26", 26);
    third.service->facts();
    EXPECT_EQ(third.embedder->calls, 0);
}

TEST(MemoryServiceEmbedderChangeTest,
     AMoveCutShortAfterTheCollectionsWereEmptiedEndsAtTheNextStart) {
    auto database = Database::inMemory();
    const MemoryItem fact{Uuid::random(), "Works from home on Fridays", MemoryItem::Source::you,
                          Date(7)};
    MemoryStart(database, "letters-4", 4).service->remember(fact);

    MemoryStart interrupted(database, "letters-26", 26);
    interrupted.embedder->failuresLeft = 1;
    EXPECT_THROW(interrupted.service->facts(), Error);
    EXPECT_TRUE(DatabaseVectorStore(database).list(Collection::memories, personScope, {}).empty());

    MemoryStart next(database, "letters-26", 26);
    EXPECT_EQ(next.service->facts(), std::vector<MemoryItem>{fact});
    EXPECT_EQ(next.store->list(Collection::memories, personScope, {}).front().vector.size(), 26u);
}

}  // namespace
}  // namespace tovin
