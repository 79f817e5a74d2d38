#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "TovinCore/Storage/Database.h"
#include "TovinMemory/Store/Cosine.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinMemory/Store/InMemoryVectorStore.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {
namespace {

struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<VectorStore>()> make;
};

void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::string storeKindName(const testing::TestParamInfo<StoreKind>& info) {
    return info.param.name;
}

VectorPoint pointOf(std::vector<float> vector, std::string text = "fact",
                    MemoryScope scope = MemoryScope::person(), double date = 0) {
    return VectorPoint{Uuid::random(), std::move(vector), scope, std::move(text), Date(date)};
}

class LocalStoreTest : public testing::TestWithParam<StoreKind> {
  protected:
    std::shared_ptr<VectorStore> store = GetParam().make();
    MemoryScope person = MemoryScope::person();
};

TEST_P(LocalStoreTest, ScoresAndOrdersAsTheCosineSays) {
    const VectorPoint same = pointOf({1, 2, 3}, "same");
    const VectorPoint opposite = pointOf({-1, -2, -3}, "opposite");
    const VectorPoint shorter = pointOf({1, 2}, "shorter");
    const VectorPoint zeros = pointOf({0, 0, 0}, "zeros");
    const VectorPoint near = pointOf({1, 2, 2.5f}, "near");
    store->upsert({same, opposite, shorter, zeros, near}, Collection::memories, {});

    const std::vector<float> query{1, 2, 3};
    auto hits = store->search(query, Collection::memories, person, 10, {});
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].text, "same");
    EXPECT_NEAR(hits[0].score, 1.0f, 1e-6);
    EXPECT_EQ(hits[1].text, "near");
    EXPECT_EQ(hits[4].text, "opposite");
    EXPECT_NEAR(hits[4].score, -1.0f, 1e-6);
    for (int i : {2, 3}) {
        EXPECT_EQ(hits[i].score, 0.0f) << hits[i].text;  // other length, all zeros
    }

    EXPECT_TRUE(store->search(query, Collection::memories, person, 0, {}).empty());
    auto two = store->search(query, Collection::memories, person, 2, {});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, same.id);
    EXPECT_EQ(two[1].id, near.id);
}

TEST_P(LocalStoreTest, AnEmptyQueryScoresEveryPointZeroAndTheLimitHolds) {
    std::vector<VectorPoint> points;
    for (int i = 0; i < 6; ++i) {
        points.push_back(pointOf({1, float(i)}));
    }
    store->upsert(points, Collection::memories, {});
    auto hits = store->search({}, Collection::memories, person, 5, {});
    ASSERT_EQ(hits.size(), 5u);
    for (const VectorHit& hit : hits) {
        EXPECT_EQ(hit.score, 0.0f);
    }
}

TEST_P(LocalStoreTest, ANaNScoreRanksLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<VectorPoint> points;
    for (int i = 0; i < 40; ++i) {
        points.push_back(i % 3 == 0 ? pointOf({nan, 1}, "nan") : pointOf({1, float(i)}, "number"));
    }
    store->upsert(points, Collection::memories, {});
    const std::vector<float> query{1, 1};
    auto hits = store->search(query, Collection::memories, person, 100, {});
    ASSERT_EQ(hits.size(), 40u);
    for (std::size_t i = 0; i < 26; ++i) {
        EXPECT_EQ(hits[i].text, "number") << i;
        if (i > 0) {
            EXPECT_GE(hits[i - 1].score, hits[i].score);
        }
    }
    for (std::size_t i = 26; i < 40; ++i) {
        EXPECT_TRUE(std::isnan(hits[i].score)) << i;
    }
}

TEST_P(LocalStoreTest, ScopesAndCollectionsAreKeptApart) {
    const Uuid task = Uuid::random();
    const VectorPoint mine = pointOf({1, 0}, "mine");
    const VectorPoint ofTask = pointOf({1, 0}, "task's", MemoryScope::task(task));
    store->upsert({mine, ofTask}, Collection::memories, {});
    const std::vector<float> query{1, 0};

    auto forPerson = store->search(query, Collection::memories, person, 10, {});
    ASSERT_EQ(forPerson.size(), 1u);
    EXPECT_EQ(forPerson[0].id, mine.id);
    auto forTask = store->list(Collection::memories, MemoryScope::task(task), {});
    ASSERT_EQ(forTask.size(), 1u);
    EXPECT_EQ(forTask[0], ofTask);
    EXPECT_TRUE(store->list(Collection::memories, MemoryScope::task(Uuid::random()), {}).empty());
    EXPECT_TRUE(store->list(Collection::episodes, person, {}).empty());

    // The same id in the other collection is another point; deleting it there leaves this one.
    VectorPoint episode = mine;
    episode.text = "episode";
    store->upsert({episode}, Collection::episodes, {});
    store->remove({mine.id, Uuid::random()}, Collection::episodes, {});
    EXPECT_EQ(store->list(Collection::memories, person, {}).front(), mine);
    EXPECT_TRUE(store->list(Collection::episodes, person, {}).empty());
}

TEST_P(LocalStoreTest, ALaterWriteOfAnIdReplacesTheEarlierAndListsAreNewestFirst) {
    VectorPoint first = pointOf({1, 0}, "first", person, 10);
    VectorPoint second = pointOf({0, 1}, "second", person, 30);
    VectorPoint edited = first;
    edited.text = "edited";
    edited.updated = Date(20);
    store->upsert({first, second}, Collection::memories, {});
    store->upsert({}, Collection::memories, {});
    store->upsert({edited}, Collection::memories, {});
    auto listed = store->list(Collection::memories, person, {});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], second);
    EXPECT_EQ(listed[1], edited);

    store->recreate(Collection::memories, 3, {});
    EXPECT_TRUE(store->list(Collection::memories, person, {}).empty());
}

TEST_P(LocalStoreTest, RemovalsAndRewritesKeepEachTextWithItsVector) {
    // Point i points along axis i: only its own query finds it with a score of 1.
    std::vector<VectorPoint> points;
    for (int i = 0; i < 8; ++i) {
        std::vector<float> axis(8, 0.0f);
        axis[static_cast<std::size_t>(i)] = 1;
        points.push_back(pointOf(axis, "axis " + std::to_string(i), person, i));
    }
    store->upsert(points, Collection::memories, {});
    store->remove({points[0].id, points[3].id, points[7].id}, Collection::memories, {});
    VectorPoint odd = points[5];
    odd.vector = {1, 1};  // another length, while an embedder change is under way
    store->upsert({odd}, Collection::memories, {});

    for (int i : {1, 2, 4, 6}) {
        const auto hits = store->search(points[static_cast<std::size_t>(i)].vector,
                                        Collection::memories, person, 1, {});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].id, points[static_cast<std::size_t>(i)].id);
        EXPECT_EQ(hits[0].text, "axis " + std::to_string(i));
        EXPECT_NEAR(hits[0].score, 1.0f, 1e-6);
    }
    const auto all = store->search(points[5].vector, Collection::memories, person, 10, {});
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].score, 0.0f);
    EXPECT_EQ(store->list(Collection::memories, person, {})[0], points[6]);

    store->upsert({points[5]}, Collection::memories, {});
    const auto back = store->search(points[5].vector, Collection::memories, person, 1, {});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].id, points[5].id);
    EXPECT_EQ(store->list(Collection::memories, person, {}).size(), 5u);
}

TEST_P(LocalStoreTest, AStopAskedBeforehandEndsTheOperation) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(store->upsert({pointOf({1})}, Collection::memories, stop.get_token()), Cancelled);
    EXPECT_TRUE(store->list(Collection::memories, person, {}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, LocalStoreTest,
    testing::Values(
        StoreKind{"InMemory", [] { return std::make_shared<InMemoryVectorStore>(); }},
        StoreKind{"Database",
                  [] { return std::make_shared<DatabaseVectorStore>(Database::inMemory()); }},
        StoreKind{"NoDatabase", [] { return std::make_shared<DatabaseVectorStore>(nullptr); }}),
    storeKindName);

TEST(CosineTest, FollowsItsRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> a, b;
        float expected;
    };
    const std::vector<Case> cases{
        {{}, {}, 0},
        {{1, 2}, {1, 2, 3}, 0},
        {{0, 0}, {1, 1}, 0},
        {{3, 4}, {3, 4}, 1},
        {{3, 4}, {-3, -4}, -1},
        {{1, 0}, {0, 1}, 0},
        {{1, 1}, {1, 0}, 1 / std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(cosine(c.a, c.b), c.expected, 1e-6);
    }
    EXPECT_TRUE(std::isnan(cosine(std::vector<float>{nan, 1}, std::vector<float>{1, 1})));
}

}  // namespace
}  // namespace tovin
